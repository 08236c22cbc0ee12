#include "main/inicio.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include <sodium.h>

#include "anfitrion/codigo.hpp"
#include "comandos/despachar.hpp"
#include "comandos/soltados.hpp"
#include "comandos/tareas.hpp"
#include "contexto/version.hpp"
#include "cuenta/llavero.hpp"
#include "cuenta/transporte.hpp"
#include "estado/ajustes.hpp"
#include "ventana/ventana.hpp"
#ifdef VURNO_AUTOMATIZACION
#include "main/comandos_prueba.hpp"
#endif

namespace app {

namespace {

constexpr std::size_t PILA_CONTEXTO = 8 * 1024 * 1024;
constexpr int SALIDA_CONTEXTO = 101;
constexpr const char* FRASE_NO_ABRE = "no se pudo abrir Brelm Vurno";

// What lives for the whole run. Never destroyed: at exit nothing is
// stopped in order (a running host or viewer session simply ends with the
// process).
struct Programa {
  Contexto contexto;
  std::vector<std::string> argumentos;
  Banderas banderas;
  PoolTareas tareas;
  Aplicacion aplicacion;
  Estado* estado = nullptr;  // the managed state: the first one registered stays
  Ventana* ventana = nullptr;
  std::unique_ptr<Ambiente> ambiente;
  bool preparado = false;
  int salida = 0;
};

constexpr std::uint64_t PRIMER_ID = 100000000;
constexpr std::uint32_t IDS_POSIBLES = 900000000;

// A shared handle to something that lives for the whole run.
template <class T>
std::shared_ptr<T> sin_dueno(T* p) {
  return std::shared_ptr<T>(p, [](T*) {});
}
Programa* programa = nullptr;

}  // namespace

std::optional<std::string> argumento_tras(const std::vector<std::string>& argumentos) {
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    if (argumentos[i] == "--tras") {
      if (i + 1 < argumentos.size()) return argumentos[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

Banderas leer_banderas(const std::vector<std::string>& argumentos) {
  Banderas b;
  for (const auto& a : argumentos) {
    if (a == "--al-iniciar") b.al_iniciar = true;
  }
  for (const auto& a : argumentos) {
    if (a == "--compartir") b.compartir_al_abrir = true;
  }
#ifdef VURNO_AUTOMATIZACION
  for (const auto& a : argumentos) {
    std::string_view t = a;
    if (t == "--automation") b.automatizacion = true;
    if (t.starts_with("--stun=") && t.size() > 7) b.stun.emplace_back(t.substr(7));
  }
#endif
  return b;
}

encuentro::directa::TiemposDirecta tiempos_directa([[maybe_unused]] const Banderas& banderas) {
  encuentro::directa::TiemposDirecta t;
#ifdef VURNO_AUTOMATIZACION
  t.servidores_stun = banderas.stun;
#endif
  return t;
}

std::optional<tl::expected<Contexto, std::string>> contexto_en_hilo(
    const std::function<tl::expected<Contexto, std::string>()>& construir) {
  struct Trabajo {
    const std::function<tl::expected<Contexto, std::string>()>* construir;
    std::optional<tl::expected<Contexto, std::string>> resultado;
  } trabajo{&construir, std::nullopt};
  pthread_attr_t atributos;
  if (pthread_attr_init(&atributos) != 0) return std::nullopt;
  pthread_attr_setstacksize(&atributos, PILA_CONTEXTO);
  pthread_t hilo;
  int e = pthread_create(
      &hilo, &atributos,
      [](void* p) -> void* {
        auto* t = static_cast<Trabajo*>(p);
        t->resultado = (*t->construir)();
        return nullptr;
      },
      &trabajo);
  pthread_attr_destroy(&atributos);
  if (e != 0) return std::nullopt;
  pthread_join(hilo, nullptr);
  return std::move(trabajo.resultado);
}

nucleo::Identidad identidad_fresca() {
  nucleo::Identidad i;
  // randombytes_uniform draws without the bias of a plain remainder.
  i.id = PRIMER_ID + randombytes_uniform(IDS_POSIBLES);
  randombytes_buf(i.ficha.data(), i.ficha.size());
  return i;
}

std::unique_ptr<Estado> preparar_estado(const std::filesystem::path& carpeta,
                                        const std::vector<std::string>& argumentos) {
  auto ruta = carpeta / std::string(NOMBRE_AJUSTES);
  AjustesLeidos ajustes = cargar_ajustes(ruta, AjustesFrescos{identidad_fresca(), SERVIDOR_POR_OMISION_VURNO});
  auto codigo = std::make_shared<nucleo::CodigoCompartido>(nucleo::nuevo_codigo());
  Banderas b = leer_banderas(argumentos);
  return std::make_unique<Estado>(ruta, std::move(codigo), std::move(ajustes), b.al_iniciar, b.compartir_al_abrir);
}

tl::expected<void, std::string> preparar_aplicacion(GtkApplication* aplicacion) {
  Programa& p = *programa;
  const char* config = g_get_user_config_dir();
  if (!config || !*config) return tl::unexpected(std::string("no se sabe cuál es la carpeta de configuración"));
  auto estado = preparar_estado(std::filesystem::path(config) / p.contexto.producto.identificador, p.argumentos);
  // Registered once and never destroyed (see Programa); a second one is
  // discarded.
  if (!p.estado) p.estado = estado.release();

  if (p.contexto.ventanas.empty()) {
    return tl::unexpected(std::string("falta la ventana en la configuración de la aplicación"));
  }
  OpcionesVentana opciones;
  opciones.automatizacion = p.banderas.automatizacion;
  opciones.al_soltar = [&p](std::vector<std::string> rutas) { anotar_soltados(*p.estado, rutas); };
  auto ventana = Ventana::crear(aplicacion, p.contexto, p.contexto.ventanas.front(), std::move(opciones));
  if (!ventana) return tl::unexpected(ventana.error());
  p.ventana = *ventana;
  p.aplicacion.emisor = sin_dueno<EmisorEventos>(p.ventana);
  p.aplicacion.inicio_al_entrar = sin_dueno<InicioAlEntrar>(p.ventana);
  p.ambiente.reset(new Ambiente{p.aplicacion, *p.estado, p.tareas, p.ventana->puente(), *p.ventana});
  p.ventana->puente().al_comando([&p](Llamada& llamada) {
#ifdef VURNO_AUTOMATIZACION
    if (p.banderas.automatizacion && despachar_prueba(*p.ambiente, *p.ventana, llamada)) return true;
#endif
    return despachar_comando(*p.ambiente, llamada);
  });
  return {};
}

int iniciar_programa(int argc, char** argv) {
  // As gtk_init would: system error texts inside our sentences follow the
  // user's language.
  std::setlocale(LC_ALL, "");
  std::vector<std::string> argumentos(argv, argv + argc);
  (void)argumento_tras(argumentos);

  auto contexto = contexto_en_hilo(crear_contexto);
  if (!contexto) {
    std::fprintf(stderr, "%s: no se pudo crear el hilo del contexto\n", FRASE_NO_ABRE);
    std::abort();
  }
  if (!*contexto) {
    std::fprintf(stderr, "%s: %s\n", FRASE_NO_ABRE, contexto->error().c_str());
    std::exit(SALIDA_CONTEXTO);
  }

  programa = new Programa{std::move(**contexto), argumentos, leer_banderas(argumentos), PoolTareas(4), Aplicacion{},
                          nullptr, nullptr, nullptr, false, 0};
  programa->aplicacion.directa = encuentro::directa::fabrica_directa_quic(tiempos_directa(programa->banderas));
  programa->aplicacion.transporte = std::make_shared<TransporteCurl>();
#ifdef VURNO_AUTOMATIZACION
  if (programa->banderas.automatizacion) {
    if (auto ca = ca_de_prueba(programa->argumentos)) {
      OpcionesTransporte opciones;
      opciones.ca_prueba = std::move(ca);
      programa->aplicacion.transporte = std::make_shared<TransporteCurl>(std::move(opciones));
    }
  }
#endif
  programa->aplicacion.llavero = std::make_shared<LlaveroSistema>();

  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s: no hay pantalla (DISPLAY)\n", FRASE_NO_ABRE);
    return 1;
  }
  // Not unique: a second start needs no session bus and opens its own window.
  GtkApplication* aplicacion =
      gtk_application_new(programa->contexto.producto.identificador.c_str(), G_APPLICATION_NON_UNIQUE);
  if (!aplicacion) {
    std::fprintf(stderr, "%s\n", FRASE_NO_ABRE);
    std::abort();
  }
  g_set_application_name(programa->contexto.producto.nombre.c_str());
  g_signal_connect(aplicacion, "activate", G_CALLBACK(+[](GtkApplication* a, gpointer) {
                     if (programa->preparado) {
                       if (programa->ventana) gtk_window_present(programa->ventana->ventana());
                       return;
                     }
                     programa->preparado = true;
                     auto r = preparar_aplicacion(a);
                     if (!r) {
                       std::fprintf(stderr, "%s: %s\n", FRASE_NO_ABRE, r.error().c_str());
                       programa->salida = 1;
                       g_application_quit(G_APPLICATION(a));
                     }
                   }),
                   nullptr);
  // Our arguments are ours: the application object sees only the path.
  char* solo_programa[] = {argv[0], nullptr};
  int estado = g_application_run(G_APPLICATION(aplicacion), 1, solo_programa);
  if (programa->salida != 0) estado = programa->salida;
  std::fflush(nullptr);
  return estado;
}

}  // namespace app
