// The session side of the dispatcher: `conectar` as a task with the page's
// channels, its failure record, and the session commands' replies and
// argument errors, against a real host over loopback.
#include <gtest/gtest.h>

#include <condition_variable>

#include "apoyo/anfitrion.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/pagina.hpp"
#include "comandos/despachar.hpp"

namespace {

using namespace std::chrono_literals;
using app::Json;

// Channels named by a number, as the page passes them.
class CanalPrueba : public app::CanalPagina {
 public:
  explicit CanalPrueba(std::shared_ptr<prueba::PaginaPrueba> p, int cual) : pagina_(std::move(p)), cual_(cual) {}
  bool enviar(std::string json) override {
    std::lock_guard l(pagina_->m);
    (cual_ == 1 ? pagina_->fin : pagina_->eventos).push_back(std::move(json));
    pagina_->cv.notify_all();
    return true;
  }
  bool enviar_bytes(nucleo::Bytes b) override {
    std::lock_guard l(pagina_->m);
    pagina_->cuadros.push_back(std::move(b));
    return true;
  }
  void al_pedir_clave(std::function<void()>) override {}

 private:
  std::shared_ptr<prueba::PaginaPrueba> pagina_;
  int cual_;
};

struct Puerta : app::PuertaPagina {
  std::shared_ptr<prueba::PaginaPrueba> pagina = std::make_shared<prueba::PaginaPrueba>();
  std::shared_ptr<app::CanalPagina> canal(const Json& a, app::TipoCanal) override {
    if (!a.is_number_integer()) return nullptr;
    return std::make_shared<CanalPrueba>(pagina, a.get<int>());
  }
};
struct SinVentana : app::ServiciosVentana {
  std::optional<std::vector<std::string>> elegir_archivos(const std::string&) override { return std::nullopt; }
};

struct Banco {
  prueba::CarpetaTemporal carpeta;
  app::Aplicacion aplicacion;
  app::Estado estado{carpeta.ruta() / "ajustes.json", std::make_shared<nucleo::CodigoCompartido>("123456"),
                     app::AjustesLeidos{}, false, false};
  app::PoolTareas tareas{2};
  Puerta puerta;
  SinVentana ventana;
  app::Ambiente ambiente{aplicacion, estado, tareas, puerta, ventana};

  Banco() { aplicacion.directa = encuentro::fabrica_sin_directa(); }
  ~Banco() { estado.sesion_visor.poner(nullptr); }

  // Dispatches and waits for the one answer.
  app::Contestacion llamar(const std::string& nombre, Json args = Json::object(), bool* en_el_pool = nullptr) {
    auto m = std::make_shared<std::mutex>();
    auto cv = std::make_shared<std::condition_variable>();
    auto c = std::make_shared<std::optional<app::Contestacion>>();
    auto pool = std::make_shared<bool>(false);
    auto* t = &tareas;
    app::Llamada l{nombre, std::move(args), app::Respuesta([=](app::Contestacion r) {
                     std::lock_guard g(*m);
                     *c = std::move(r);
                     *pool = t->en_el_pool();
                     cv->notify_all();
                   })};
    EXPECT_TRUE(app::despachar_comando(ambiente, l)) << nombre;
    std::unique_lock g(*m);
    EXPECT_TRUE(cv->wait_for(g, 20s, [&] { return c->has_value(); })) << nombre;
    if (en_el_pool) *en_el_pool = *pool;
    return c->value_or(app::Contestacion{});
  }
};

TEST(DespacharSesion, ConectarComoTareaYComandosDeLaSesion) {
  prueba::AnfitrionPrueba anfitrion;
  Banco b;
  Json args = {{"destino", "127.0.0.1:" + std::to_string(anfitrion.servicio->puerto)},
               {"codigo", "123 456"},
               {"codecs", 3},
               {"cuadros", 0},
               {"fin", 1},
               {"eventos", 2},
               {"desatendido", nullptr},
               {"otra", true}};
  bool en_pool = false;
  auto r = b.llamar("conectar", args, &en_pool);
  ASSERT_TRUE(r.exito) << r.valor.dump();
  EXPECT_TRUE(en_pool);
  EXPECT_EQ(r.valor.dump(),
            R"({"nombre":"anfitrión de prueba","ancho":640,"alto":480,"porServidor":false,"codec":"jpeg",)"
            R"("archivos":false,"ctrlAltSupr":false})");

  struct Caso {
    const char* nombre;
    Json args;
    bool exito;
    Json valor;  // null with exito false: an argument error naming the key
    const char* clave;
  } casos[] = {
      {"entrada", {{"evento", {{"tipo", "boton"}, {"boton", 1}, {"presionado", true}}}}, true, nullptr, ""},
      {"entrada", {{"evento", {{"tipo", "boton"}, {"boton", 300}, {"presionado", true}}}}, false, nullptr, "evento"},
      {"ctrl_alt_supr", Json::object(), true, nullptr, ""},
      {"pedir_clave", Json::object(), true, nullptr, ""},
      {"traer_archivo", {{"ruta", "/x"}}, false,
       "Ese equipo tiene una versión de Brelm Vurno sin archivos: hay que actualizarlo.", ""},
      {"traer_archivo", Json::object(), false, nullptr, "ruta"},
      {"cancelar_archivo", {{"id", 4}}, true, nullptr, ""},
      {"cancelar_archivo", {{"id", "4"}}, false, nullptr, "id"},
      {"cancelar_archivo", {{"id", -1}}, false, nullptr, "id"},
      {"pedir_carpeta", {{"ruta", 3}}, false, nullptr, "ruta"},
      {"en_linea", {{"ids", {"123456789"}}}, true, Json::array(), ""},  // no server: no request
      {"en_linea", {{"ids", "123456789"}}, false, nullptr, "ids"},
      {"elegir_archivos", Json::object(), true, 0, ""},  // picker cancelled
      {"desconectar", Json::object(), true, nullptr, ""},
      {"ctrl_alt_supr", Json::object(), false, "No hay una sesión abierta.", ""},
      {"desconectar", Json::object(), true, nullptr, ""},
  };
  for (const auto& c : casos) {
    auto a = b.llamar(c.nombre, c.args);
    EXPECT_EQ(a.exito, c.exito) << c.nombre << " " << c.args.dump() << " " << a.valor.dump();
    if (!c.exito && c.valor.is_null()) {
      EXPECT_EQ(a.valor.get<std::string>().rfind(std::string("argumento inválido para el comando ") + c.nombre +
                                                     ": clave " + c.clave + ": ",
                                                 0),
                0u)
          << a.valor.dump();
    } else {
      EXPECT_EQ(a.valor, c.valor) << c.nombre << " " << c.args.dump();
    }
  }
  // The loop reports the end by itself, after the close.
  EXPECT_EQ(b.puerta.pagina->esperar_fin(), std::vector<std::string>{"\"Cerraste la sesión.\""});
}

TEST(DespacharSesion, ConectarFallaConSuRegistro) {
  Banco b;
  Json args = {{"destino", "123456789"}, {"codigo", ""}, {"codecs", 1}, {"cuadros", 0}, {"fin", 1}, {"eventos", 2}};
  auto r = b.llamar("conectar", args);
  EXPECT_FALSE(r.exito);
  EXPECT_EQ(r.valor.dump(),
            R"({"mensaje":"Para entrar con un ID hace falta un servidor de encuentro (en Ajustes).","cuenta":false,)"
            R"("clave":false,"turno":false})");
  // A channel that is not one of the page's is an argument error.
  args["fin"] = "no";
  r = b.llamar("conectar", args);
  EXPECT_FALSE(r.exito);
  EXPECT_EQ(r.valor.get<std::string>().rfind("argumento inválido para el comando conectar: clave fin: ", 0), 0u)
      << r.valor.dump();
  args["fin"] = 1;
  args["codecs"] = 256;
  r = b.llamar("conectar", args);
  EXPECT_EQ(r.valor.get<std::string>().rfind("argumento inválido para el comando conectar: clave codecs: ", 0), 0u)
      << r.valor.dump();
}

}  // namespace
