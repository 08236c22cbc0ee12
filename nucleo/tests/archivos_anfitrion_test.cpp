// The host's file part against a recording viewer: requested files (never
// blocking on what the viewer names), pushed files, listings, and an id
// that the viewer registers twice.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <future>

#include <gtest/gtest.h>

#include "apoyo/anfitrion.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/envio_falso.hpp"
#include "apoyo/imprimir.hpp"
#include "archivos/anfitrion.hpp"
#include "archivos/carpetas.hpp"

using namespace nucleo;
using namespace std::chrono_literals;
using prueba::de_tipo;
namespace fs = std::filesystem;

namespace {

class ArchivosAnfitrionPrueba : public ::testing::Test {
 public:
  prueba::CarpetaTemporal temporal;
  std::shared_ptr<prueba::EnvioFalso> envio = std::make_shared<prueba::EnvioFalso>();
  std::mutex mutex_sucesos;
  std::vector<SucesoArchivo> sucesos;
  std::shared_ptr<ArchivosAnfitrion> archivos = std::make_shared<ArchivosAnfitrion>();
  prueba::LanzadorPrueba lanzador;  // last: its threads are joined first

  void SetUp() override {
    archivos->carpeta = temporal / "Descargas" / "Brelm Vurno";
    archivos->envio = envio;
    archivos->transferencias = std::make_shared<TablaTransferencias>();
    archivos->aviso = [this](SucesoArchivo s) {
      std::lock_guard candado(mutex_sucesos);
      sucesos.push_back(std::move(s));
    };
    archivos->visor = "ana (192.168.1.20)";
    archivos->tiempos.espera_credito = 10s;
    archivos->lanzar = lanzador.lanzar();
  }
  void TearDown() override {
    archivos->transferencias->cancelar_transferencias();
    lanzador.unir();
  }
  void atender(Mensaje m) { EXPECT_TRUE(atender_mensaje_anfitrion(archivos, m)); }
  // The viewer's side of a healthy pull: every chunk acknowledged.
  void visor_acusa() {
    envio->al_enviar([this](const Mensaje& m) {
      if (auto* t = std::get_if<msg::Trozo>(&m)) archivos->transferencias->acreditar_trozo(t->id);
    });
  }
  fs::path local(std::string nombre, std::size_t largo) {
    fs::path ruta = temporal / nombre;
    prueba::escribir_archivo(ruta, prueba::contenido_de_prueba(largo));
    return ruta;
  }
  std::vector<msg::ArchivoFin> fines() { return de_tipo<msg::ArchivoFin>(envio->mensajes()); }
  std::vector<SucesoArchivo> vistos() {
    std::lock_guard candado(mutex_sucesos);
    return sucesos;
  }
};

TEST_F(ArchivosAnfitrionPrueba, PedidosQueNoSeAbren) {
  fs::create_directory(temporal / "carpeta");
  ASSERT_EQ(::mkfifo((temporal / "fifo").c_str(), 0600), 0);
  const std::pair<fs::path, std::string> casos[] = {
      {temporal / "fifo", "No se pudo abrir (no es un archivo normal)."},
      {"/dev/null", "No se pudo abrir (no es un archivo normal)."},
      {temporal / "carpeta", "Es una carpeta: elige un archivo."},
      {temporal / "no-existe", std::string("No se pudo abrir (") + std::strerror(ENOENT) + ")."},
  };
  std::uint32_t id = 1;
  for (const auto& [ruta, texto] : casos) {
    // A FIFO without a writer must not hold the receive loop.
    auto hecho = std::async(std::launch::async, [&] { atender(msg::PedirArchivo{id, ruta.string()}); });
    ASSERT_EQ(hecho.wait_for(5s), std::future_status::ready) << ruta;
    EXPECT_EQ(fines().back(), (msg::ArchivoFin{id, texto}));
    EXPECT_FALSE(archivos->transferencias->tiene_envio(id));
    ++id;
  }
  EXPECT_EQ(envio->mensajes().size(), std::size(casos));
  EXPECT_EQ(lanzador.lanzados(), 0u);
}

TEST_F(ArchivosAnfitrionPrueba, ElVisorSeLlevaUnArchivo) {
  visor_acusa();
  std::string contenido = prueba::contenido_de_prueba(TAMANO_TROZO + 5);
  prueba::escribir_archivo(temporal / "datos.csv", contenido);
  atender(msg::PedirArchivo{4, (temporal / "datos.csv").string()});
  lanzador.unir();
  auto mensajes = envio->mensajes();
  ASSERT_EQ(mensajes.size(), 4u);
  EXPECT_EQ(std::get<msg::Archivo>(mensajes[0]), (msg::Archivo{4, "datos.csv", contenido.size()}));
  EXPECT_EQ(std::get<msg::ArchivoFin>(mensajes[3]), (msg::ArchivoFin{4, ""}));
  EXPECT_EQ(vistos(), (std::vector<SucesoArchivo>{ArchivoLlevado{"ana (192.168.1.20)", "datos.csv"}}));
  EXPECT_FALSE(archivos->transferencias->tiene_envio(4));
}

TEST_F(ArchivosAnfitrionPrueba, RecibirUnArchivo) {
  std::string contenido = prueba::contenido_de_prueba(2 * TAMANO_TROZO + 1);
  atender(msg::Archivo{1, "../../.bashrc", contenido.size()});
  EXPECT_TRUE(envio->mensajes().empty());
  for (std::size_t desde = 0; desde < contenido.size(); desde += TAMANO_TROZO) {
    std::string_view parte = std::string_view(contenido).substr(desde, TAMANO_TROZO);
    atender(msg::Trozo{1, Bytes(parte.begin(), parte.end())});
  }
  EXPECT_EQ(de_tipo<msg::TrozoListo>(envio->mensajes()).size(), 3u);
  atender(msg::ArchivoFin{1, ""});
  fs::path final = archivos->carpeta / "bashrc";
  EXPECT_EQ(vistos(), (std::vector<SucesoArchivo>{ArchivoRecibido{"ana (192.168.1.20)", "bashrc", final}}));
  EXPECT_TRUE(prueba::leer_archivo(final) == contenido);
  EXPECT_EQ(envio->mensajes().size(), 3u) << "completion is not answered";
}

TEST_F(ArchivosAnfitrionPrueba, FallosAlRecibirSoloSeContestan) {
  atender(msg::Archivo{1, "x", 10});
  atender(msg::Trozo{1, Bytes(11, 0)});
  atender(msg::Archivo{2, "y", 10});
  atender(msg::Trozo{2, Bytes(4, 0)});
  atender(msg::ArchivoFin{2, ""});
  atender(msg::Trozo{3, Bytes(4, 0)});  // unknown id: no answer
  EXPECT_EQ(fines(), (std::vector<msg::ArchivoFin>{{1, "No se pudo guardar «x» (llegó más de lo anunciado)."}}));
  EXPECT_TRUE(vistos().empty());
  EXPECT_TRUE(fs::is_empty(archivos->carpeta));

  archivos->carpeta.clear();
  atender(msg::Archivo{4, "z", 1});
  ASSERT_EQ(fines().size(), 2u);
  EXPECT_EQ(fines().back(),
            (msg::ArchivoFin{4, std::string("Ese equipo no pudo guardar el archivo (") + std::strerror(ENOENT) + ")."}));
}

TEST_F(ArchivosAnfitrionPrueba, ListarCarpeta) {
  local("uno.txt", 3);
  atender(msg::PedirCarpeta{temporal.ruta().string()});
  ASSERT_TRUE(envio->esperar_cuantos(1)) << "the listing runs on a file thread";
  ASSERT_EQ(envio->mensajes().size(), 1u);
  EXPECT_EQ(std::get<msg::Carpeta>(envio->mensajes()[0]), listar_carpeta(temporal.ruta().string()));
}

// No file thread free: the listing is refused at once instead of being read
// on the receive loop.
TEST_F(ArchivosAnfitrionPrueba, ListarSinHiloLibre) {
  archivos->lanzar = prueba::sin_hilos;
  atender(msg::PedirCarpeta{temporal.ruta().string()});
  auto mensajes = envio->mensajes();
  ASSERT_EQ(mensajes.size(), 1u);
  const auto& c = std::get<msg::Carpeta>(mensajes[0]);
  EXPECT_EQ(c.ruta, temporal.ruta().string());
  EXPECT_TRUE(c.entradas.empty());
  EXPECT_EQ(c.error, "No se pudo abrir esa carpeta (ese equipo está ocupado con otros archivos).");
}

TEST_F(ArchivosAnfitrionPrueba, HiloQueNoArranca) {
  archivos->lanzar = prueba::sin_hilos;
  atender(msg::PedirArchivo{6, local("a", 10).string()});
  auto mensajes = envio->mensajes();
  ASSERT_EQ(mensajes.size(), 2u);
  EXPECT_TRUE(es<msg::Archivo>(mensajes[0]));
  EXPECT_EQ(std::get<msg::ArchivoFin>(mensajes[1]), (msg::ArchivoFin{6, "No se pudo empezar a mandar el archivo."}));
  EXPECT_FALSE(archivos->transferencias->tiene_envio(6));
}

// The older thread of a reused id stops without a word and leaves the
// newer entry in place, so the newer transfer still gets its credits.
TEST_F(ArchivosAnfitrionPrueba, IdPedidoDosVeces) {
  atender(msg::PedirArchivo{5, local("grande", 20 * TAMANO_TROZO).string()});
  ASSERT_TRUE(envio->esperar_cuantos(1 + VENTANA_TROZOS));
  atender(msg::PedirArchivo{5, local("chico", 3 * TAMANO_TROZO).string()});
  lanzador.unir_uno(0);
  ASSERT_TRUE(envio->esperar_cuantos(1 + VENTANA_TROZOS + 1 + 3));
  EXPECT_TRUE(archivos->transferencias->tiene_envio(5));
  for (int i = 0; i < 3; ++i) archivos->transferencias->acreditar_trozo(5);
  lanzador.unir();
  EXPECT_EQ(fines(), (std::vector<msg::ArchivoFin>{{5, ""}}));
  EXPECT_EQ(vistos(), (std::vector<SucesoArchivo>{ArchivoLlevado{"ana (192.168.1.20)", "chico"}}));
  EXPECT_EQ(de_tipo<msg::Trozo>(envio->mensajes()).size(), VENTANA_TROZOS + 3);
}

TEST_F(ArchivosAnfitrionPrueba, ElVisorCancelaOTerminaLaSesion) {
  for (bool por_mensaje : {true, false}) {
    envio = std::make_shared<prueba::EnvioFalso>();
    archivos->envio = envio;
    atender(msg::PedirArchivo{1, local("g", 20 * TAMANO_TROZO).string()});
    ASSERT_TRUE(envio->esperar_cuantos(1 + VENTANA_TROZOS));
    if (por_mensaje)
      atender(msg::ArchivoFin{1, "Se canceló."});
    else
      archivos->transferencias->cancelar_transferencias();
    lanzador.unir();
    EXPECT_EQ(envio->mensajes().size(), 1 + VENTANA_TROZOS) << por_mensaje;
    EXPECT_TRUE(vistos().empty());
    EXPECT_FALSE(archivos->transferencias->tiene_envio(1));
  }
}

TEST_F(ArchivosAnfitrionPrueba, OtrosMensajesNoSonDeArchivos) {
  EXPECT_FALSE(atender_mensaje_anfitrion(archivos, msg::Listo{}));
  EXPECT_FALSE(atender_mensaje_anfitrion(archivos, msg::Carpeta{}));
  EXPECT_TRUE(envio->mensajes().empty());
}

// A viewer that announces 100,000 files and sends none of them: only a few
// are opened, the rest are refused with the sentence, and no descriptor is
// left behind.
TEST_F(ArchivosAnfitrionPrueba, CienMilArchivosAnunciadosNoAgotanDescriptores) {
  const auto antes = prueba::contar_descriptores();
  constexpr std::uint32_t N = 100000;
  for (std::uint32_t id = 1; id <= N; ++id) atender(msg::Archivo{id, "f.bin", 10});
  EXPECT_LE(prueba::contar_descriptores(), antes + MAX_RECEPCIONES_A_LA_VEZ);
  EXPECT_EQ(archivos->transferencias->contar_recepciones(), MAX_RECEPCIONES_A_LA_VEZ);
  auto fines = de_tipo<msg::ArchivoFin>(envio->mensajes());
  ASSERT_EQ(fines.size(), N - MAX_RECEPCIONES_A_LA_VEZ);
  EXPECT_EQ(fines.front().id, MAX_RECEPCIONES_A_LA_VEZ + 1);
  EXPECT_EQ(fines.front().error, "Ese equipo no pudo guardar el archivo (llegan demasiados archivos a la vez).");
  // A finished one frees its place.
  atender(msg::ArchivoFin{1, ""});
  atender(msg::Archivo{N + 1, "g.bin", 1});
  EXPECT_TRUE(archivos->transferencias->tiene_recepcion(N + 1));
  archivos->transferencias->cancelar_transferencias();
  EXPECT_EQ(prueba::contar_descriptores(), antes);
}

}  // namespace
