// The page's commands on the open viewer session, against a real host over
// loopback whose session run records what reaches it.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>

#include "apoyo/anfitrion.hpp"
#include "apoyo/banco_cuenta.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/pagina.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "comandos/soltados.hpp"
#include "conexion/conectar.hpp"
#include "sesion/comandos_sesion.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;
using namespace nucleo;
using prueba::AnfitrionPrueba;
using prueba::BancoCuenta;
using prueba::PaginaPrueba;

// What the host's session read from the viewer, until the viewer left.
struct Recibido {
  // Guards mensajes: the host's session run appends while the test's own thread waits and reads.
  std::mutex m;
  std::vector<Mensaje> mensajes;
  bool lleno(std::size_t n) {
    return prueba::esperar_que([&] {
      std::lock_guard l(m);
      return mensajes.size() >= n;
    });
  }
  // Returns a copy made under the lock, so a comparison can go on while the run still appends.
  std::vector<Mensaje> todos() {
    std::lock_guard l(m);
    return mensajes;
  }
};

// Host side of the tests: it welcomes the viewer with the capabilities the test chose, then
// records what it reads, in order of arrival, until a read fails or the viewer says goodbye.
struct CorridaLectora : CorridaSesion {
  std::shared_ptr<Recibido> recibido;
  std::uint8_t capacidades;
  CorridaLectora(std::shared_ptr<Recibido> r, std::uint8_t c) : recibido(std::move(r)), capacidades(c) {}
  Resultado<msg::Bienvenida> preparar(const msg::Hola&) override {
    auto b = prueba::BIENVENIDA_PRUEBA;
    b.capacidades = capacidades;
    return b;
  }
  std::string correr(SesionAdmitida& s) override {
    for (;;) {
      auto m = leer_mensaje(s.acordada.canal.lector);
      if (!m) return "fin";
      // Looked up before the message is moved into the list, because m is not to be relied on
      // after that.
      bool adios = es<msg::Adios>(*m);
      {
        std::lock_guard l(recibido->m);
        // Acknowledgements aside: only what the commands send.
        recibido->mensajes.push_back(std::move(*m));
      }
      // The goodbye is recorded before the run ends, so it counts towards the number given to
      // lleno().
      if (adios) return "fin";
    }
  }
};

class ComandosSesion : public ::testing::Test {
 protected:
  // Starts the host and connects the viewer to it. It has to return void, since ASSERT_TRUE leaves
  // the function without a value.
  void abrir(std::uint8_t capacidades) {
    // The run gets its own shared_ptr to the record, so the list stays valid for whichever of the
    // run and the fixture ends last.
    anfitrion_.emplace(prueba::config_base(), [r = recibido_, capacidades](EstadoAnfitrion&) {
      return std::unique_ptr<CorridaSesion>(std::make_unique<CorridaLectora>(r, capacidades));
    });
    PedidoConexion p;
    // The port is read from the running service, so the host has to be started first.
    p.destino = "127.0.0.1:" + std::to_string(anfitrion_->servicio->puerto);
    p.codigo = Secreto("123456");
    PiezasConexion piezas;
    auto r = conectar_visor(*banco_.entorno, std::move(p), pagina_->extremos(), piezas);
    ASSERT_TRUE(r) << r.error().mensaje;
  }
  void TearDown() override {
    // The viewer leaves before the host is destroyed. Calling this with no session open is
    // accepted, so it also serves tests that never connected or have already disconnected.
    desconectar(estado());
    anfitrion_.reset();
  }
  Estado& estado() { return *banco_.estado; }

  BancoCuenta banco_{""};
  std::shared_ptr<PaginaPrueba> pagina_ = std::make_shared<PaginaPrueba>();
  std::shared_ptr<Recibido> recibido_ = std::make_shared<Recibido>();
  // Empty until abrir(), because the capabilities are part of building the host; SinSesion runs
  // with no host at all.
  std::optional<AnfitrionPrueba> anfitrion_;
  prueba::CarpetaTemporal carpeta_;
};

TEST_F(ComandosSesion, SinSesion) {
  EXPECT_EQ(traer_archivo(estado(), "/x", carpeta_.ruta()), tl::unexpected(std::string(kSinSesion)));
  EXPECT_EQ(pedir_carpeta(estado(), "/"), tl::unexpected(std::string(kSinSesion)));
  EXPECT_EQ(ctrl_alt_supr(estado()), tl::unexpected(std::string(kSinSesion)));
  EXPECT_EQ(mandar_entrada(estado(), entrada::Raton{0.5f, 0.5f}), tl::unexpected(std::string(kSinSesion)));
  EXPECT_EQ(mandar_entrada(estado(), entrada::Tecla{"KeyA", true}), tl::unexpected(std::string(kSinSesion)));
  EXPECT_EQ(mandar_rutas(estado(), {carpeta_.ruta() / "a"}), tl::unexpected(std::string(kSinSesion)));
  // Back and forward buttons send nothing and need no session.
  EXPECT_TRUE(mandar_entrada(estado(), entrada::Boton{3, true}));
  EXPECT_TRUE(mandar_entrada(estado(), entrada::Boton{4, false}));
  // These three return nothing to compare: the check is that they come back with no session open.
  cancelar_archivo(estado(), 7);
  pedir_clave(estado());
  desconectar(estado());
}

TEST_F(ComandosSesion, EquipoSinArchivos) {
  // With no capability bit set, the file commands must be refused while the others still work.
  abrir(0);
  const std::string sin_archivos = "Ese equipo tiene una versión de Brelm Vurno sin archivos: hay que actualizarlo.";
  // The file exists, so the refusal below comes from the capability and not from a missing path.
  prueba::escribir_archivo(carpeta_ / "a.txt", "hola");
  EXPECT_EQ(traer_archivo(estado(), "/x", carpeta_.ruta()), tl::unexpected(sin_archivos));
  EXPECT_EQ(pedir_carpeta(estado(), "/"), tl::unexpected(sin_archivos));
  EXPECT_EQ(mandar_rutas(estado(), {carpeta_ / "a.txt"}), tl::unexpected(sin_archivos));
  cancelar_archivo(estado(), 7);  // no file part: nothing
  ASSERT_TRUE(ctrl_alt_supr(estado()));
  ASSERT_TRUE(recibido_->lleno(1));
  // Messages arrive in order, so anything sent by the refused file commands would stand ahead of
  // this one.
  EXPECT_EQ(recibido_->todos(), std::vector<Mensaje>{msg::CtrlAltSupr{}});
}

TEST_F(ComandosSesion, MensajesEnOrdenYCierre) {
  abrir(CAP_ARCHIVOS);
  ASSERT_TRUE(mandar_entrada(estado(), entrada::Raton{0.25f, 1}));
  ASSERT_TRUE(mandar_entrada(estado(), entrada::Boton{2, true}));
  ASSERT_TRUE(mandar_entrada(estado(), entrada::Boton{3, true}));  // not sent
  // Both ends of the signed 16-bit range, which must arrive unchanged.
  ASSERT_TRUE(mandar_entrada(estado(), entrada::Rueda{-32768, 32767}));
  ASSERT_TRUE(mandar_entrada(estado(), entrada::Tecla{"Enter", false}));
  // The command picks the ID; the list below checks that the host was given the same one.
  auto id = traer_archivo(estado(), "/home/x/informe.pdf", carpeta_.ruta());
  ASSERT_TRUE(id);
  ASSERT_TRUE(pedir_carpeta(estado(), "/home/x"));
  pedir_clave(estado());
  cancelar_archivo(estado(), 99);  // unknown: still told to the host and the page
  desconectar(estado());
  EXPECT_FALSE(estado().sesion_visor.valor);
  EXPECT_EQ(pagina_->esperar_fin(), std::vector<std::string>{"\"Cerraste la sesión.\""});
  // Eight commands plus the goodbye: button 3 leaves no message.
  ASSERT_TRUE(recibido_->lleno(9));
  EXPECT_EQ(recibido_->todos(),
            (std::vector<Mensaje>{msg::Raton{0.25f, 1}, msg::Boton{BotonRaton::Derecho, true}, msg::Rueda{-32768, 32767},
                                  msg::Tecla{"Enter", false}, msg::PedirArchivo{*id, "/home/x/informe.pdf"},
                                  msg::PedirCarpeta{"/home/x"}, msg::PedirClave{}, msg::ArchivoFin{99, "Se canceló."},
                                  msg::Adios{}}));
  std::lock_guard l(pagina_->m);
  // The fetch of informe.pdf, cut short by the close, adds no event; the only one is for the
  // cancelled 99.
  ASSERT_EQ(pagina_->eventos.size(), 1u);
  // No transfer has ID 99, so the name is empty and the sizes are 0. The page gets its own
  // sentence, while the host was told "Se canceló.".
  EXPECT_EQ(pagina_->eventos[0],
            R"({"tipo":"archivo","id":99,"nombre":"","haciaAlla":false,"estado":"fallo","hecho":0,"total":0,)"
            R"("ruta":null,"error":"Cancelaste el archivo."})");
}

TEST_F(ComandosSesion, SoltadosRecientesSeMandanYLosViejosNo) {
  abrir(CAP_ARCHIVOS);
  prueba::escribir_archivo(carpeta_ / "a.txt", "hola");
  TiemposSoltados t;
  // Long enough for the drop that comes 200 ms into the second call.
  t.plazo = 1000ms;
  // Only an 11 s old drop: discarded, 0 once the wait is over.
  estado().soltados.poner({Soltado{{carpeta_ / "a.txt"}, std::chrono::steady_clock::now() - 11s}});
  EXPECT_EQ(mandar_soltados(estado(), t), 0u);
  // The old drop is taken out of the queue, not left for a later call.
  EXPECT_TRUE(estado().soltados.copia().empty());
  // A drop recorded 200 ms after the call is still sent.
  std::thread tarde([&] {
    std::this_thread::sleep_for(200ms);
    std::lock_guard l(estado().soltados.cerrojo);
    // Stamped at the moment it is queued, so unlike the 11 s old one it counts as recent.
    estado().soltados.valor.push_back(Soltado{{carpeta_ / "a.txt"}, std::chrono::steady_clock::now()});
  });
  auto r = mandar_soltados(estado(), t);
  // Joined before the ASSERT lines: returning from the test with a joinable std::thread would
  // terminate the process.
  tarde.join();
  EXPECT_EQ(r, 1u);
  ASSERT_TRUE(recibido_->lleno(1));
  // Kept in a variable because the pointer below points into it.
  auto recibidos = recibido_->todos();
  auto* a = std::get_if<msg::Archivo>(&recibidos[0]);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->nombre, "a.txt");
  // The four bytes of "hola".
  EXPECT_EQ(a->tamano, 4u);
  // A folder is refused with its sentence.
  EXPECT_EQ(mandar_rutas(estado(), {carpeta_.ruta()}),
            tl::unexpected(std::string("Las carpetas no se pueden mandar todavía: elige archivos.")));
}

TEST_F(ComandosSesion, SoltadosDeAntesDeLaSesionNoSeMandan) {
  prueba::escribir_archivo(carpeta_ / "a.txt", "hola");
  // Noted just before the session opens, so the drop is recent but belongs to no session.
  anotar_soltados(estado(), {(carpeta_ / "a.txt").string()});
  abrir(CAP_ARCHIVOS);
  TiemposSoltados t;
  t.plazo = 100ms;
  EXPECT_EQ(mandar_soltados(estado(), t), 0u);
  // Nine drops, /tmp/0 to /tmp/8. With /tmp/1 at the front afterwards, the queue holds the last
  // eight.
  for (int i = 0; i < 9; ++i) anotar_soltados(estado(), {"/tmp/" + std::to_string(i)});
  auto cola = estado().soltados.copia();
  ASSERT_EQ(cola.size(), MAX_SOLTADOS);
  EXPECT_EQ(cola.front().rutas, std::vector<std::filesystem::path>{"/tmp/1"});  // the ninth pushed out the first
}

TEST(MostrarArchivo, Tabla) {
  prueba::CarpetaTemporal c;
  std::filesystem::create_directories(c / "recibidos");
  prueba::escribir_archivo(c / "recibidos" / "a.txt", "x");
  const auto base = c.ruta().string();
  struct Caso {
    std::optional<std::string> ruta;
    std::filesystem::path recibidos;
    // The folder the opener must be given; nullopt when it must not be called.
    std::optional<std::string> abierto;
  };
  // A file opens its folder and a folder opens itself. A missing file in recibidos still opens
  // that folder, while web and mail addresses, relative paths and /no/existe/nada open nothing.
  const Caso casos[] = {
      {base + "/recibidos/a.txt", c / "recibidos", base + "/recibidos"},
      {base + "/recibidos", c / "recibidos", base + "/recibidos"},
      {std::nullopt, c / "recibidos", base + "/recibidos"},
      {std::nullopt, c / "todavia-no", base},  // a received-files folder not made yet: its parent
      {base + "/recibidos/no-existe.txt", c / "recibidos", base + "/recibidos"},
      {"https://example.org/x", c / "recibidos", std::nullopt},
      {"mailto:alguien@example.org", c / "recibidos", std::nullopt},
      {"recibidos/a.txt", c / "recibidos", std::nullopt},
      {"/no/existe/nada", c / "recibidos", std::nullopt},
      {"", c / "recibidos", std::nullopt},
  };
  for (const auto& caso : casos) {
    std::vector<std::string> abiertos;
    // A success adds 1 and a failure 100, so a total of 1 means exactly one answer and a good one;
    // two successes would give 2. Rows that open nothing must also answer once with success.
    int avisos = 0;
    mostrar_archivo(
        caso.ruta, caso.recibidos, [&](tl::expected<void, std::string> r) { avisos += r ? 1 : 100; },
        [&](const std::string& a, AlAbrir al_abrir) {
          abiertos.push_back(a);
          al_abrir({});
        });
    EXPECT_EQ(avisos, 1) << caso.ruta.value_or("null");
    if (caso.abierto) {
      EXPECT_EQ(abiertos, std::vector<std::string>{*caso.abierto}) << caso.ruta.value_or("null");
    } else {
      EXPECT_TRUE(abiertos.empty()) << caso.ruta.value_or("null");
    }
  }
}

// The real start: "xdg-open" is looked up on PATH and gets one argument,
// spaces and quotes as they are.
TEST(MostrarArchivo, ProgramaFalsoEnElPath) {
  prueba::CarpetaTemporal c;
  const auto salida = c / "abierto";
  // The script writes its argument count, a bar and its first argument. A path split at its space
  // would give a count above 1.
  prueba::escribir_archivo(c / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + salida.string() + "'\n");
  // The owner's execute permission is needed for the script to be run as a program.
  std::filesystem::permissions(c / "xdg-open", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(c / "con espacio; 'y' $HOME");
  const char* antes = std::getenv("PATH");
  // Copied before setenv, which may invalidate the pointer from getenv.
  std::string path_anterior = antes ? antes : "";
  ::setenv("PATH", (c.ruta().string() + ":" + path_anterior).c_str(), 1);
  std::optional<tl::expected<void, std::string>> hecho;
  // PATH is restored as soon as this returns, so the program has to be looked up within the call.
  // The callback writes to hecho, which the loop below keeps alive until it is filled.
  mostrar_archivo((c / "con espacio; 'y' $HOME").string(), c.ruta(), [&](auto r) { hecho = std::move(r); });
  ::setenv("PATH", path_anterior.c_str(), 1);
  // Answered on the main loop once the opener ends.
  while (!hecho) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(*hecho);
  EXPECT_EQ(prueba::leer_archivo(salida), "1|" + (c / "con espacio; 'y' $HOME").string());
}

TEST(EnLinea, Tabla) {
  prueba::ServidorEncuentro servidor;
  servidor.agregar_conducta(prueba::Conducta("CONSULTAR").contestar("EN-LINEA 123456789,987654321"));
  BancoCuenta banco(servidor.servidor());
  // "hola" is dropped, the spaces in "987 654 321" are removed for the query, and the answer comes
  // back grouped in threes.
  EXPECT_EQ(en_linea(*banco.estado, {"123456789", "hola", "987 654 321"}),
            (std::vector<std::string>{"123 456 789", "987 654 321"}));
  // No entry has nine digits, so no query goes out: the server's frames below show only the first
  // call's.
  EXPECT_TRUE(en_linea(*banco.estado, {"hola", "12345678", ""}).empty());
  auto vistas = prueba::textos(servidor.tramas(), prueba::Sentido::Entrada);
  EXPECT_EQ(vistas, std::vector<std::string>{"VURNO/4 CONSULTAR 123456789,987654321"});
  BancoCuenta sin_servidor("");
  EXPECT_TRUE(en_linea(*sin_servidor.estado, {"123456789"}).empty());
  // A failed query is nobody online; a query that ends without answering
  // is a broken invariant that ends the command, not an empty answer.
  BancoCuenta cerrado("127.0.0.1:1");
  EXPECT_TRUE(en_linea(*cerrado.estado, {"123456789"}).empty());
  // Returns without using its sender, which is destroyed unanswered; en_linea must notice that
  // instead of waiting on.
  auto muda = [](std::string, std::string, encuentro::Enviador<encuentro::RespuestaConsulta>) {};
  try {
    auto r = en_linea(*banco.estado, {"123456789"}, {}, muda);
    // Reached only if en_linea returns instead of throwing.
    ADD_FAILURE() << "answered " << r.size() << " IDs";
  } catch (const encuentro::TareaSinRespuesta& e) {
    EXPECT_STREQ(e.what(), "la tarea de red terminó sin responder");
  }
}

}  // namespace
}  // namespace app
