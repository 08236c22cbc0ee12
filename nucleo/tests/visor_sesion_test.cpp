#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <malloc.h>
#ifdef __SANITIZE_ADDRESS__
// The sanitizer runtime's own count (GCC ships the runtime, not its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <condition_variable>
#include <future>
#include <iostream>

#include "anfitrion/textos.hpp"
#include "apoyo/pagina.hpp"
#include "apoyo/red_local.hpp"
#include "protocolo/codec.hpp"
#include "visor/sesion.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {


TiemposVisor rapidos() {
  TiemposVisor t;
  t.gracia_cierre = 100ms;
  t.apreton.visor = 2s;
  t.apreton.anfitrion = 2s;
  return t;
}

// A host that runs the real handshake, then is driven by the test.
struct AnfitrionAMano {
  std::uint16_t puerto = 0;
  Descriptor escucha;
  std::future<Resultado<SesionAcordada>> sesion;

  explicit AnfitrionAMano(std::uint8_t capacidades, std::string secreto = "123456") {
    escucha = Descriptor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof dir;
    ::bind(escucha.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir);
    ::listen(escucha.fd(), 4);
    ::getsockname(escucha.fd(), reinterpret_cast<sockaddr*>(&dir), &largo);
    puerto = ntohs(dir.sin_port);
    sesion = std::async(std::launch::async, [this, capacidades, secreto] {
      Descriptor s(::accept4(escucha.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      (void)preparar_socket_anfitrion(s.fd());
      ReglasApreton reglas{[] { return std::string(FRASE_CODIGO_EQUIVOCADO); },
                           [capacidades](const msg::Hola&) -> Resultado<msg::Bienvenida> {
                             return msg::Bienvenida{"escritorio", 1280, 720, CODEC_JPEG, capacidades};
                           }};
      std::span<const std::uint8_t> sec(reinterpret_cast<const std::uint8_t*>(secreto.data()), secreto.size());
      return atender_apreton(std::move(s), sec, reglas);
    });
  }
  std::string direccion() const { return "127.0.0.1:" + std::to_string(puerto); }
};

struct Sesion {
  std::shared_ptr<prueba::PaginaPrueba> pagina = std::make_shared<prueba::PaginaPrueba>();
  AnfitrionAMano anfitrion;
  std::unique_ptr<Visor> visor;
  std::optional<SesionAcordada> host;

  explicit Sesion(std::uint8_t capacidades, std::shared_ptr<CanalesSesion> canales = nullptr)
      : anfitrion(capacidades) {
    auto socket = conectar_a_direccion(anfitrion.direccion());
    EXPECT_TRUE(socket);
    if (!canales) canales = pagina->canales();
    auto v = iniciar_sesion_visor(std::move(*socket), {"123456", "portátil", CODEC_JPEG}, canales, {}, rapidos());
    EXPECT_TRUE(v) << mostrar_error_nucleo(v.error());
    visor = std::move(*v);
    auto h = anfitrion.sesion.get();
    EXPECT_TRUE(h);
    host.emplace(std::move(*h));
  }
  void mandar(const Mensaje& m) { ASSERT_TRUE(escribir_mensaje(host->canal.escritor, m)); }
};

TEST(SesionVisor, DespachaYConfirmaCadaCuadro) {
  Sesion s(CAP_ARCHIVOS);  // no clipboard offered
  ASSERT_TRUE(pedir_carpeta_visor(*s.visor, "/r"));
  auto pedido = leer_mensaje(s.host->canal.lector);
  ASSERT_TRUE(pedido);
  EXPECT_EQ(*pedido, Mensaje(msg::PedirCarpeta{"/r"}));
  s.mandar(msg::Cuadro{{0xFF, 0xD8, 1}});
  s.mandar(msg::Video{true, {5}});
  s.mandar(msg::Portapapeles{"no ofrecido"});
  s.mandar(msg::Bloqueo{MotivoBloqueo::Protegida});
  s.mandar(msg::Carpeta{"/r", "/", {{"a", false, 1}}, ""});
  s.mandar(msg::Listo{});  // not for the viewer: dropped
  s.mandar(msg::Adios{});
  EXPECT_EQ(s.pagina->esperar_fin(), std::vector<std::string>{R"("El otro equipo dejó de compartir.")"});
  EXPECT_EQ(s.pagina->cuadros, (std::vector<Bytes>{{0, 0xFF, 0xD8, 1}, {2, 5}}));
  EXPECT_EQ(
      s.pagina->eventos,
      (std::vector<std::string>{
          R"({"tipo":"bloqueo","motivo":"protegida"})",
          R"({"tipo":"carpeta","ruta":"/r","padre":"/","entradas":[{"nombre":"a","carpeta":false,"tamano":1}],"error":""})"}));
  // One Listo per frame, in order, then the close's Adios.
  auto l1 = leer_mensaje(s.host->canal.lector);
  auto l2 = leer_mensaje(s.host->canal.lector);
  ASSERT_TRUE(l1 && l2);
  EXPECT_TRUE(es<msg::Listo>(*l1) && es<msg::Listo>(*l2));
  s.visor.reset();
  auto adios = leer_mensaje(s.host->canal.lector);
  ASSERT_TRUE(adios);
  EXPECT_TRUE(es<msg::Adios>(*adios));
}

// The heap in use: resident memory would count what the sanitizer keeps
// in quarantine after it was freed.
std::size_t memoria_en_uso() {
#ifdef __SANITIZE_ADDRESS__
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A hostile host pushes big listings nobody asked for: none reaches the
// page, the viewer's memory stays where it was, and the one listing asked
// for still arrives, once.
TEST(SesionVisor, CarpetasQueNadiePidioNoLleganALaPagina) {
  Sesion s(CAP_ARCHIVOS);
  msg::Carpeta grande{"/x", "/", {}, ""};
  for (int i = 0; i < 4000; ++i) grande.entradas.push_back({std::string(250, 'n'), false, 1});
  const std::size_t largo = codificar_mensaje(grande)->size();
  // The session's first buffers come before the count.
  s.mandar(grande);
  s.mandar(msg::Bloqueo{MotivoBloqueo::Ninguno});
  ASSERT_TRUE(s.pagina->esperar([&] { return s.pagina->eventos.size() == 1; }));
  const std::size_t antes = memoria_en_uso();
  constexpr int kEmpujadas = 100;
  for (int i = 0; i < kEmpujadas; ++i) s.mandar(grande);
  // Once this is seen every push before it has been read.
  s.mandar(msg::Bloqueo{MotivoBloqueo::Protegida});
  ASSERT_TRUE(s.pagina->esperar([&] { return s.pagina->eventos.size() >= 2; }));
  const std::size_t despues = memoria_en_uso();
  std::cout << kEmpujadas << " listados no pedidos de " << largo << " bytes: memoria en uso " << antes / 1024
            << " KiB antes, " << despues / 1024 << " KiB después\n";
  EXPECT_LT(despues, antes + (32u << 20));

  ASSERT_TRUE(pedir_carpeta_visor(*s.visor, "/r"));
  auto pedido = leer_mensaje(s.host->canal.lector);
  ASSERT_TRUE(pedido);
  EXPECT_EQ(*pedido, Mensaje(msg::PedirCarpeta{"/r"}));
  s.mandar(msg::Carpeta{"/r", "/", {}, ""});
  s.mandar(msg::Carpeta{"/otra", "/", {}, ""});  // one answer per request
  s.mandar(msg::Adios{});
  EXPECT_EQ(s.pagina->esperar_fin(), std::vector<std::string>{R"("El otro equipo dejó de compartir.")"});
  EXPECT_EQ(s.pagina->eventos,
            (std::vector<std::string>{R"({"tipo":"bloqueo","motivo":"ninguno"})",
                                      R"({"tipo":"bloqueo","motivo":"protegida"})",
                                      R"({"tipo":"carpeta","ruta":"/r","padre":"/","entradas":[],"error":""})"}));
}

// A page whose event channel reached its bound ends the session with its
// sentence and tells the host, instead of letting the channel grow.
TEST(SesionVisor, PaginaQueNoDaAbastoTerminaLaSesion) {
  auto pagina = std::make_shared<prueba::PaginaPrueba>();
  auto extremos = pagina->extremos();
  auto bytes = std::make_shared<std::atomic<std::size_t>>(0);
  extremos.eventos = [pagina, bytes, eventos = extremos.eventos](std::string t) {
    if (*bytes > 4096) return false;  // over the bound, as the bridge refuses
    *bytes += t.size();
    return eventos(std::move(t));
  };
  extremos.eventos_lleno = [bytes] { return *bytes > 4096; };
  Sesion s(CAP_ARCHIVOS, std::make_shared<CanalesSesion>(std::move(extremos)));
  s.pagina = pagina;
  for (int i = 0; i < 400; ++i) s.mandar(msg::Bloqueo{MotivoBloqueo::Administrador});
  EXPECT_EQ(pagina->esperar_fin(), std::vector<std::string>{texto_fin(FIN_PAGINA_LLENA)});
  {
    std::lock_guard l(pagina->m);
    EXPECT_LT(pagina->eventos.size(), 400u);
  }
  for (;;) {
    auto m = leer_mensaje(s.host->canal.lector);
    ASSERT_TRUE(m) << "the host hears Adios";
    if (es<msg::Adios>(*m)) break;
  }
}

TEST(SesionVisor, SinArchivosLosMensajesDeArchivoSeIgnoran) {
  Sesion s(0);
  s.mandar(msg::Archivo{1, "x", 3});
  s.mandar(msg::Carpeta{"/", "", {}, ""});
  s.mandar(msg::Adios{});
  EXPECT_EQ(s.pagina->esperar_fin(), std::vector<std::string>{R"("El otro equipo dejó de compartir.")"});
  EXPECT_TRUE(s.pagina->eventos.empty());
  EXPECT_EQ(exigir_archivos(*s.visor).error(),
            ErrorNucleo::rechazado("Ese equipo tiene una versión de Brelm Vurno sin archivos: hay que actualizarlo."));
}

TEST(SesionVisor, TextosDeFin) {
  {
    Sesion s(0);
    ::shutdown(s.host->socket.fd(), SHUT_RDWR);
    EXPECT_EQ(s.pagina->esperar_fin(), std::vector<std::string>{R"("El otro equipo cerró la conexión.")"});
  }
  {
    Sesion s(0);
    // A frame sealed under another key.
    std::array<std::uint8_t, 32> otra{};
    s.host->canal.escritor.instalar_llave(Llave(otra));
    s.mandar(msg::Bloqueo{});
    EXPECT_EQ(
        s.pagina->esperar_fin(),
        std::vector<std::string>{R"("Se cortó la conexión (el mensaje no se pudo abrir con la llave de la sesión).")"});
  }
}

TEST(SesionVisor, CerrarUnaSolaVez) {
  Sesion s(0);
  visor_cerrar(*s.visor);
  visor_cerrar(*s.visor);
  EXPECT_EQ(s.pagina->esperar_fin(), std::vector<std::string>{R"("Cerraste la sesión.")"});
  auto adios = leer_mensaje(s.host->canal.lector);
  ASSERT_TRUE(adios);
  EXPECT_TRUE(es<msg::Adios>(*adios));
  EXPECT_EQ(enviar_a_sesion(*s.visor, msg::PedirClave{}).error(), ErrorNucleo::rechazado("La sesión ya terminó."));
  s.visor.reset();
  std::lock_guard l(s.pagina->m);
  EXPECT_EQ(s.pagina->fin.size(), 1u);
}

TEST(SesionVisor, CerrarNoEsperaAUnEscritorAtascado) {
  Sesion s(0);
  // The host stops reading: the writer blocks once the socket buffers fill.
  for (int i = 0; i < 400; ++i) (void)enviar_a_sesion(*s.visor, msg::Portapapeles{std::string(64 << 10, 'x')});
  std::this_thread::sleep_for(50ms);
  auto inicio = std::chrono::steady_clock::now();
  s.visor.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
}

TEST(SesionVisor, MandarUnaCarpetaNo) {
  Sesion s(CAP_ARCHIVOS);
  auto r = mandar_archivo(*s.visor, std::filesystem::temp_directory_path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorNucleo::rechazado("Las carpetas no se pueden mandar todavía: elige archivos."));
  auto falta = mandar_archivo(*s.visor, "/no/existe/nada.txt");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error().tipo, TipoError::Red);
}

TEST(SesionVisor, SecretoDistinto) {
  std::shared_ptr<prueba::PaginaPrueba> pagina = std::make_shared<prueba::PaginaPrueba>();
  AnfitrionAMano anfitrion(0, "111111");
  auto socket = conectar_a_direccion(anfitrion.direccion());
  ASSERT_TRUE(socket);
  auto t = rapidos();
  t.apreton.espera_llave_distinta = 10ms;
  auto v = iniciar_sesion_visor(std::move(*socket), {"222222", "pc", CODEC_JPEG}, pagina->canales(), {}, t);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), ErrorNucleo::rechazado(FRASE_CODIGO_EQUIVOCADO));
}

TEST(Direcciones, ComoSeLeeElDestino) {
  EXPECT_EQ(solo_digitos("123 456"), "123456");
  EXPECT_EQ(solo_digitos("123-456"), "123456");
  EXPECT_EQ(solo_digitos("１２3"), "3");

  auto nadie = conectar_a_direccion("  equipo-que-no-existe.invalid  ");
  ASSERT_FALSE(nadie);
  EXPECT_EQ(nadie.error(), ErrorNucleo::rechazado("No se encontró el equipo «equipo-que-no-existe.invalid»."));

  // A port where nobody listens: a network error.
  Descriptor libre(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof dir;
  ::bind(libre.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir);
  ::getsockname(libre.fd(), reinterpret_cast<sockaddr*>(&dir), &largo);
  auto rechazada = conectar_a_direccion("127.0.0.1:" + std::to_string(ntohs(dir.sin_port)));
  ASSERT_FALSE(rechazada);
  EXPECT_EQ(rechazada.error().codigo, ECONNREFUSED);

  AnfitrionAMano a(0);
  for (std::string d : {a.direccion(), "localhost:" + std::to_string(a.puerto)}) {
    auto s = conectar_a_direccion(d);
    EXPECT_TRUE(s) << d;
  }
}

}  // namespace
