// The viewer's file part against a recording host: pushes with their
// sender thread, pulls with their reception, cancels from either side.
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <future>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/envio_falso.hpp"
#include "apoyo/imprimir.hpp"
#include "archivos/visor.hpp"

using namespace nucleo;
using namespace std::chrono_literals;
using prueba::de_tipo;
namespace fs = std::filesystem;

namespace {

// The members are public because the cancel cases reach them through an ArchivosVisorPrueba&,
// which protected access would not allow from the test's derived class.
class ArchivosVisorPrueba : public ::testing::Test {
 public:
  prueba::CarpetaTemporal temporal;
  fs::path recibidos = temporal / "Brelm Vurno";
  prueba::EventosGrabados eventos;
  std::shared_ptr<prueba::EnvioFalso> envio = std::make_shared<prueba::EnvioFalso>();
  std::shared_ptr<ArchivosVisor> archivos = crear_archivos_visor(true, eventos.aviso());
  prueba::LanzadorPrueba lanzador;  // last: its threads are joined first

  void SetUp() override {
    archivos->lanzar = lanzador.lanzar();
    // A push without acknowledgements gives up after 40 ms, which keeps the tests of a silent host
    // short.
    archivos->tiempos.espera_credito = 40ms;
  }
  void TearDown() override {
    // Cancelling comes before joining: a sender waiting for credit would otherwise hold unir back
    // until its wait runs out.
    archivos->transferencias.cancelar_transferencias();
    lanzador.unir();
  }
  fs::path local(std::string nombre, std::size_t largo) {
    fs::path ruta = temporal / nombre;
    prueba::escribir_archivo(ruta, prueba::contenido_de_prueba(largo));
    return ruta;
  }
  // The host's side of a healthy push: every chunk acknowledged.
  void host_acusa() {
    // Each chunk sent gives its credit back through this callback, so the window does not fill up
    // and no sender reaches the 40 ms limit.
    envio->al_enviar([this](const Mensaje& m) {
      if (auto* t = std::get_if<msg::Trozo>(&m)) archivos->transferencias.acreditar_trozo(t->id);
    });
  }
  void atender(Mensaje m) { EXPECT_TRUE(atender_mensaje_visor(*archivos, *envio, m)); }
  std::vector<msg::ArchivoFin> fines() { return de_tipo<msg::ArchivoFin>(envio->mensajes()); }
};

TEST_F(ArchivosVisorPrueba, SinArchivosNoHayParteYSeSueltaElAviso) {
  auto testigo = std::make_shared<int>(0);
  auto parte = crear_archivos_visor(false, [testigo](EventoArchivo) {});
  EXPECT_EQ(parte, nullptr);
  // The callback held a second reference to testigo. A count of 1 shows that it was destroyed
  // rather than kept somewhere when files are turned off.
  EXPECT_EQ(testigo.use_count(), 1);
}

TEST_F(ArchivosVisorPrueba, MandarUnArchivo) {
  host_acusa();
  std::size_t largo = 3 * TAMANO_TROZO + 10;
  auto id = ofrecer_archivo(archivos, envio, local("foto.jpg", largo));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 1u);
  // The sender runs on its own thread, so messages and events are complete only after this join.
  lanzador.unir();
  auto mensajes = envio->mensajes();
  // One announcement, three full chunks, one chunk of 10 bytes and one end message make six.
  ASSERT_EQ(mensajes.size(), 6u);
  EXPECT_EQ(std::get<msg::Archivo>(mensajes[0]), (msg::Archivo{1, "foto.jpg", largo}));
  EXPECT_EQ(std::get<msg::ArchivoFin>(mensajes[5]), (msg::ArchivoFin{1, ""}));
  auto evs = eventos.eventos();
  ASSERT_GE(evs.size(), 3u);
  EXPECT_EQ(evs.front(), (EventoArchivo{1, "foto.jpg", true, archivo::Avance{0, largo}}));
  EXPECT_EQ(evs[evs.size() - 2], (EventoArchivo{1, "foto.jpg", true, archivo::Avance{largo, largo}}));
  // Listo carries no path for a push, because nothing was saved on this side.
  EXPECT_EQ(evs.back(), (EventoArchivo{1, "foto.jpg", true, archivo::Listo{}}));
  EXPECT_FALSE(archivos->transferencias.tiene_envio(1));
  EXPECT_EQ(*ofrecer_archivo(archivos, envio, local("otra", 0)), 2u);
}

TEST_F(ArchivosVisorPrueba, LoQueNoSePuedeMandarNoGastaId) {
  fs::create_directory(temporal / "carpeta");
  // Opening a fifo for reading normally blocks until a writer appears, so this case would hang the
  // test if the file were opened that way before its type is known.
  ASSERT_EQ(::mkfifo((temporal / "fifo").c_str(), 0600), 0);
  struct Caso {
    fs::path ruta;
    TipoError tipo;
    std::string texto;
  };
  const Caso casos[] = {
      {temporal / "carpeta", TipoError::Rechazado, "Las carpetas no se pueden mandar todavía: elige archivos."},
      {temporal / "fifo", TipoError::Rechazado, "No se pudo abrir (no es un archivo normal)."},
      {temporal / "no-existe", TipoError::Red, ErrorNucleo::de_red(ENOENT).texto},
  };
  for (const auto& caso : casos) {
    auto id = ofrecer_archivo(archivos, envio, caso.ruta);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().tipo, caso.tipo);
    EXPECT_EQ(id.error().texto, caso.texto);
  }
  EXPECT_TRUE(envio->mensajes().empty());
  EXPECT_TRUE(eventos.eventos().empty());
  // tomar_id hands out the next id. Getting 1 shows that none of the three refusals used one up.
  EXPECT_EQ(archivos->tomar_id(), 1u);
}

TEST_F(ArchivosVisorPrueba, SesionTerminada) {
  // Sending fails from the very first message, so the announcement itself does not go out. The
  // transfer must be taken back and no thread started.
  envio->fallar_desde(0);
  auto id = ofrecer_archivo(archivos, envio, local("a", 10));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), ErrorNucleo::rechazado("La sesión ya terminó."));
  EXPECT_FALSE(archivos->transferencias.tiene_envio(1));
  EXPECT_EQ(lanzador.lanzados(), 0u);
}

TEST_F(ArchivosVisorPrueba, HiloQueNoArrancaTerminaLaTransferencia) {
  // By the time the thread fails to start, the announcement has been sent. The host therefore
  // needs an ArchivoFin, or it would go on waiting for chunks.
  archivos->lanzar = prueba::sin_hilos;
  auto id = ofrecer_archivo(archivos, envio, local("a", 10));
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().tipo, TipoError::Red);
  EXPECT_EQ(fines(), (std::vector<msg::ArchivoFin>{{1, "No se pudo empezar a mandar el archivo."}}));
  EXPECT_EQ(eventos.eventos().back(),
            (EventoArchivo{1, "a", true, archivo::Fallo{"No se pudo empezar a mandar el archivo."}}));
  EXPECT_FALSE(archivos->transferencias.tiene_envio(1));
}

TEST_F(ArchivosVisorPrueba, ElHostDejaDeResponder) {
  // Nobody acknowledges chunks here, so the sender waits for credit until espera_credito runs out,
  // then tells both the host and the user.
  ASSERT_TRUE(ofrecer_archivo(archivos, envio, local("a", 10 * TAMANO_TROZO)));
  lanzador.unir();
  EXPECT_EQ(fines(), (std::vector<msg::ArchivoFin>{{1, "El otro equipo dejó de responder."}}));
  EXPECT_EQ(eventos.eventos().back(), (EventoArchivo{1, "a", true, archivo::Fallo{"El otro equipo dejó de responder."}}));
}

// The three ways a push is stopped from outside its thread: each ends it
// without the thread sending anything more.
TEST_F(ArchivosVisorPrueba, CancelacionesDeUnEnvio) {
  // fines is what the host must be told and ultimo the last event the user sees. The host is told
  // only when the user cancels, since in the other cases it ended the file itself or the session
  // is over. No value in ultimo means that no closing event is expected.
  struct Caso {
    const char* que;
    std::function<void(ArchivosVisorPrueba&)> detener;
    std::vector<msg::ArchivoFin> fines;
    std::optional<EventoArchivo> ultimo;
  };
  const Caso casos[] = {
      {"host's end", [](ArchivosVisorPrueba& p) { p.atender(msg::ArchivoFin{1, "Ese equipo no pudo guardar el archivo (x)."}); },
       {}, EventoArchivo{1, "", true, archivo::Fallo{"Ese equipo no pudo guardar el archivo (x)."}}},
      {"user's cancel", [](ArchivosVisorPrueba& p) { cancelar_archivo_visor(*p.archivos, *p.envio, 1); },
       {{1, "Se canceló."}}, EventoArchivo{1, "", false, archivo::Fallo{"Cancelaste el archivo."}}},
      {"session end", [](ArchivosVisorPrueba& p) { p.archivos->transferencias.cancelar_transferencias(); }, {},
       std::nullopt},
  };
  for (const auto& caso : casos) {
    // Each case gets a new part and a new recorder, so the id is 1 again and no messages are left
    // over from the case before.
    envio = std::make_shared<prueba::EnvioFalso>();
    prueba::EventosGrabados grabados;
    archivos = crear_archivos_visor(true, grabados.aviso());
    archivos->lanzar = lanzador.lanzar();
    archivos->tiempos.espera_credito = 10s;  // only the stop can end it in time
    ASSERT_TRUE(ofrecer_archivo(archivos, envio, local("a", 20 * TAMANO_TROZO)));
    // One announcement plus a full window of chunks. After that the sender can do nothing but wait
    // for credit, so the stop hits it at the same point in every run.
    ASSERT_TRUE(envio->esperar_cuantos(1 + VENTANA_TROZOS));
    caso.detener(*this);
    lanzador.unir();
    // Still exactly one window: the stop wakes the sender without being taken for a credit, which
    // would have let another chunk out.
    EXPECT_EQ(de_tipo<msg::Trozo>(envio->mensajes()).size(), VENTANA_TROZOS) << caso.que;
    EXPECT_EQ(fines(), caso.fines) << caso.que;
    auto evs = grabados.eventos();
    if (caso.ultimo)
      EXPECT_EQ(evs.back(), *caso.ultimo) << caso.que;
    else
      EXPECT_EQ(evs.size(), 1u) << caso.que << ": only the first progress event";
    EXPECT_FALSE(archivos->transferencias.tiene_envio(1));
  }
}

TEST_F(ArchivosVisorPrueba, TraerUnArchivoConAvanceCada256KiB) {
  auto id = traer_archivo_visor(*archivos, *envio, "/home/ana/informe.pdf", recibidos);
  ASSERT_TRUE(id);
  EXPECT_EQ(envio->mensajes().back(), Mensaje(msg::PedirArchivo{1, "/home/ana/informe.pdf"}));
  std::string contenido = prueba::contenido_de_prueba(600000);
  atender(msg::Archivo{1, "informe.pdf", contenido.size()});
  std::size_t trozos = 0;
  // Progress is reported when another 262144 bytes are in, not for each chunk: 600000 bytes give
  // events at 262144, 524288 and, for the rest, 600000.
  for (std::size_t desde = 0; desde < contenido.size(); desde += TAMANO_TROZO, ++trozos) {
    std::string_view parte = std::string_view(contenido).substr(desde, TAMANO_TROZO);
    atender(msg::Trozo{1, Bytes(parte.begin(), parte.end())});
  }
  // Every chunk is acknowledged, including those that cause no progress event; the host's window
  // depends on these messages.
  EXPECT_EQ(de_tipo<msg::TrozoListo>(envio->mensajes()).size(), trozos);
  atender(msg::ArchivoFin{1, ""});
  EXPECT_EQ(eventos.eventos(), (std::vector<EventoArchivo>{
                                   {1, "informe.pdf", false, archivo::Avance{0, 600000}},
                                   {1, "informe.pdf", false, archivo::Avance{262144, 600000}},
                                   {1, "informe.pdf", false, archivo::Avance{524288, 600000}},
                                   {1, "informe.pdf", false, archivo::Avance{600000, 600000}},
                                   {1, "informe.pdf", false, archivo::Listo{recibidos / "informe.pdf"}},
                               }));
  EXPECT_TRUE(prueba::leer_archivo(recibidos / "informe.pdf") == contenido);
}

TEST_F(ArchivosVisorPrueba, ArchivoNoPedidoSeIgnora) {
  // Id 7 was never asked for, so the host cannot push a file on its own: there is no reply, no
  // event, and not even the folder is created.
  atender(msg::Archivo{7, "regalo.exe", 5});
  atender(msg::Trozo{7, Bytes{1, 2, 3}});
  atender(msg::ArchivoFin{7, "lo que sea"});
  EXPECT_TRUE(envio->mensajes().empty());
  EXPECT_TRUE(eventos.eventos().empty());
  EXPECT_FALSE(fs::exists(recibidos));
}

TEST_F(ArchivosVisorPrueba, NoSePuedeGuardarAqui) {
  fs::create_directories(recibidos.parent_path());
  // A file in place of the folder makes the reception fail when the announcement arrives, not when
  // the file is requested.
  prueba::escribir_archivo(recibidos, "un archivo donde iría la carpeta");
  ASSERT_TRUE(traer_archivo_visor(*archivos, *envio, "/x/../a:b", recibidos));
  atender(msg::Archivo{1, "a:b", 3});
  // The same obstacle is tried directly to get the system's message, so the expected text does not
  // depend on its exact wording. The name appears cleaned, "a_b" for "a:b".
  std::string texto = "No se pudo guardar «a_b» aquí (" + preparar_recepcion(recibidos, "a_b", 3).error().message() + ").";
  EXPECT_EQ(fines(), (std::vector<msg::ArchivoFin>{{1, texto}}));
  EXPECT_EQ(eventos.eventos(), (std::vector<EventoArchivo>{{1, "a_b", false, archivo::Fallo{texto}}}));
  // The failure has already dropped the request, so a repeated announcement is ignored and sends
  // no second end message.
  atender(msg::Archivo{1, "a:b", 3});  // no longer asked for
  EXPECT_EQ(fines().size(), 1u);
}

TEST_F(ArchivosVisorPrueba, MasDeLoAnunciado) {
  ASSERT_TRUE(traer_archivo_visor(*archivos, *envio, "/x", recibidos));
  atender(msg::Archivo{1, "x", 10});
  // Eleven bytes against the ten announced. The chunk is answered with an end message instead of a
  // credit, and the partial file is removed.
  atender(msg::Trozo{1, Bytes(11, 7)});
  std::string texto = "No se pudo guardar «x» (llegó más de lo anunciado).";
  EXPECT_EQ(fines(), (std::vector<msg::ArchivoFin>{{1, texto}}));
  EXPECT_TRUE(de_tipo<msg::TrozoListo>(envio->mensajes()).empty());
  EXPECT_EQ(eventos.eventos().back(), (EventoArchivo{1, "", false, archivo::Fallo{texto}}));
  EXPECT_TRUE(fs::is_empty(recibidos));
}

TEST_F(ArchivosVisorPrueba, CancelarUnaDescarga) {
  ASSERT_TRUE(traer_archivo_visor(*archivos, *envio, "/a", recibidos));
  ASSERT_TRUE(traer_archivo_visor(*archivos, *envio, "/b", recibidos));
  // With no partial file yet, cancelling removes the request. The announcement of id 1 that
  // follows then counts as not asked for and creates nothing.
  cancelar_archivo_visor(*archivos, *envio, 1);  // before its announcement
  atender(msg::Archivo{1, "a", 3});
  atender(msg::Archivo{2, "b", 3});
  atender(msg::Trozo{2, Bytes{1}});
  cancelar_archivo_visor(*archivos, *envio, 2);  // while receiving
  // Covers both cancels: the first file was never created and the partial file of the second was
  // deleted.
  EXPECT_TRUE(fs::is_empty(recibidos));
  EXPECT_EQ(fines(), (std::vector<msg::ArchivoFin>{{1, "Se canceló."}, {2, "Se canceló."}}));
  EXPECT_EQ(eventos.eventos().back(), (EventoArchivo{2, "", false, archivo::Fallo{"Cancelaste el archivo."}}));
}

TEST_F(ArchivosVisorPrueba, ElHostNoPudoAbrirLoPedido) {
  ASSERT_TRUE(traer_archivo_visor(*archivos, *envio, "/etc", recibidos));
  // An end message without an announcement before it is how the host refuses a request. No name is
  // known at that point, so the event carries an empty one, and the unknown id 9 causes no event.
  atender(msg::ArchivoFin{1, "Es una carpeta: elige un archivo."});
  atender(msg::ArchivoFin{9, "desconocido"});
  EXPECT_EQ(eventos.eventos(), (std::vector<EventoArchivo>{{1, "", false, archivo::Fallo{"Es una carpeta: elige un archivo."}}}));
}

TEST_F(ArchivosVisorPrueba, OtrosMensajesNoSonDeArchivos) {
  // False tells the caller that the message was not consumed and is still to be handled elsewhere.
  EXPECT_FALSE(atender_mensaje_visor(*archivos, *envio, msg::Cuadro{}));
  EXPECT_FALSE(atender_mensaje_visor(*archivos, *envio, msg::Carpeta{}));
}

TEST(ArchivosHilo, SeLlamaVurnoArchivo) {
  std::promise<std::string> nombre;
  ASSERT_FALSE(lanzar_hilo_archivo([&] {
    // Linux limits thread names to 16 bytes with the final zero, so this buffer fits any of them;
    // "vurno-archivo" takes 14.
    char texto[16] = {};
    ::pthread_getname_np(::pthread_self(), texto, sizeof texto);
    nombre.set_value(texto);
  }));
  // get waits until the thread has set the name, which also keeps the promise alive while the
  // thread needs it.
  EXPECT_EQ(nombre.get_future().get(), "vurno-archivo");
}

}  // namespace
