// The host's session run against a hand-driven viewer, with a scripted
// screen and an injector that records what it was given.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <turbojpeg.h>

#include <future>

#include "anfitrion/marcha.hpp"
#include "apoyo/anfitrion.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "archivos/anfitrion.hpp"
#include "canal/apreton.hpp"

using namespace nucleo;
using namespace prueba;

namespace {

// A screen whose content a test changes; every capture copies it.
struct PantallaFalsa {
  // Guards the picture while the session captures it. Tests set sizes and flags directly before a
  // viewer enters; a change during a session goes through cambiar().
  std::mutex m;
  std::uint32_t ancho = 64, alto = 48;
  // Fills every pixel byte, or seeds the noise. It wraps from 255 to 0, which still differs from
  // the picture before.
  std::uint8_t tono = 0;
  bool cambia_sola = false;  // a new picture on every capture
  bool ruido = false;        // pixels JPEG cannot squeeze: big frames
  // Read when the host asks for a capturer, so a test sets it before its viewer enters.
  std::optional<ErrorNucleo> error_al_abrir;

  void cambiar() {
    std::lock_guard l(m);
    ++tono;
  }
};

class CapturadorFalso : public Capturador {
 public:
  explicit CapturadorFalso(std::shared_ptr<PantallaFalsa> p) : p_(std::move(p)) {}
  Rectangulo geometria_pantalla() const override {
    std::lock_guard l(p_->m);
    return {0, 0, p_->ancho, p_->alto};
  }
  // Returns a full picture at once and ignores the wait it is given, even when nothing changed. It
  // is therefore up to the session to notice that two pictures are equal.
  Resultado<std::optional<Imagen>> capturar_pantalla(std::chrono::milliseconds) override {
    std::lock_guard l(p_->m);
    if (p_->cambia_sola) ++p_->tono;
    Imagen i;
    i.ancho = p_->ancho, i.alto = p_->alto;
    i.pixeles.assign(bytes_de_imagen(i.ancho, i.alto), p_->tono);
    if (p_->ruido) {
      // Xorshift noise seeded from tono: the same tono gives the same pixels, so a still noisy
      // screen stays still. The seed must not be zero, which would yield only zeros, and adding at
      // most 255 here cannot reach it.
      std::uint32_t x = 2463534242u + p_->tono;
      for (auto& b : i.pixeles) x ^= x << 13, x ^= x >> 17, x ^= x << 5, b = static_cast<std::uint8_t>(x);
    }
    return std::optional<Imagen>(std::move(i));
  }
  bool sin_aviso_de_cambios() const override { return false; }

 private:
  std::shared_ptr<PantallaFalsa> p_;
};

// What the injector was given, read by the test while the session runs.
struct Inyectado {
  std::mutex m;
  std::vector<std::string> vistos;
  void anotar(std::string s) {
    std::lock_guard l(m);
    vistos.push_back(std::move(s));
  }
  std::vector<std::string> copia() {
    std::lock_guard l(m);
    return vistos;
  }
  // Counts exact matches under the lock, so a test can poll it while the session is still
  // injecting.
  std::size_t contar(const std::string& s) {
    std::lock_guard l(m);
    return static_cast<std::size_t>(std::count(vistos.begin(), vistos.end(), s));
  }
};

// Records the code of each Tecla, pressed or released alike, and accepts other input without a
// trace. "soltar" goes into the same list, which shows its order among the keys.
struct InyectorFalso : Inyector {
  std::shared_ptr<Inyectado> vistos;
  Resultado<void> inyectar_entrada(const Mensaje& m) override {
    if (auto* t = std::get_if<msg::Tecla>(&m)) vistos->anotar(t->codigo);
    return {};
  }
  void soltar_todo() override { vistos->anotar("soltar"); }
};

// Joins a host to the fake screen and injector. The host is declared last and so is destroyed
// first, and the factories hold their own shared pointers to both fakes.
struct Prueba {
  std::shared_ptr<PantallaFalsa> pantalla = std::make_shared<PantallaFalsa>();
  std::shared_ptr<Inyectado> inyectado = std::make_shared<Inyectado>();
  std::optional<AnfitrionPrueba> anfitrion;

  explicit Prueba(ConfigAnfitrion config = config_base()) {
    PartesAnfitrion partes;
    partes.capturador = [p = pantalla]() -> Resultado<std::unique_ptr<Capturador>> {
      if (p->error_al_abrir) return Fallo(*p->error_al_abrir);
      return std::make_unique<CapturadorFalso>(p);
    };
    partes.inyector = [v = inyectado](const Rectangulo&) -> Resultado<std::unique_ptr<Inyector>> {
      auto i = std::make_unique<InyectorFalso>();
      // Has to be set before the injector is handed over, because both of its methods use the
      // pointer unchecked.
      i->vistos = v;
      return std::unique_ptr<Inyector>(std::move(i));
    };
    anfitrion.emplace(std::move(config), fabrica_marcha(partes));
  }
};

// Offers JPEG alone, so pictures arrive as Cuadro and not as Video.
const msg::Hola HOLA_JPEG{"pc", CODEC_JPEG, SISTEMA_VISOR, CAPACIDADES_VISOR};

// The next message within a short bound, or nothing.
std::optional<Mensaje> siguiente(Visor& v, std::chrono::milliseconds plazo = 2s) {
  // The deadline is a point in time, not a duration, and is cleared after the read so that it does
  // not cut short later reads on this channel. A timeout, a closed connection and a read error all
  // come back as nullopt, which is why tests that expect silence then ask for one more frame.
  v.canal->lector.fijar_plazo(RelojCanal::now() + plazo);
  auto m = leer_mensaje(v.canal->lector);
  v.canal->lector.fijar_plazo(std::nullopt);
  if (!m) return std::nullopt;
  return *m;
}

TEST(MarchaAnfitrion, SinConfirmacionesNoPasaDeDosCuadros) {
  Prueba p;
  p.pantalla->cambia_sola = true;
  auto v = p.anfitrion->por_red_local();
  auto b = v.entrar("123456", HOLA_JPEG);
  ASSERT_TRUE(b) << mostrar_error_nucleo(b.error());
  EXPECT_EQ(b->codec, CODEC_JPEG);
  EXPECT_EQ(b->ancho, 64u);
  for (int i = 0; i < 2; ++i) {
    auto m = siguiente(v);
    ASSERT_TRUE(m && es<msg::Cuadro>(*m));
  }
  EXPECT_FALSE(siguiente(v, 300ms)) << "a third frame before any acknowledgement";
  // One acknowledgement makes room for one frame: two sent less one confirmed leaves one in
  // flight, below the limit of two.
  ASSERT_TRUE(escribir_mensaje(v.canal->escritor, msg::Listo{}));
  auto m = siguiente(v);
  ASSERT_TRUE(m && es<msg::Cuadro>(*m));
}

TEST(MarchaAnfitrion, PantallaQuietaNoMandaNada) {
  Prueba p;
  auto v = p.anfitrion->por_red_local();
  ASSERT_TRUE(v.entrar("123456", HOLA_JPEG));
  auto primero = siguiente(v);
  ASSERT_TRUE(primero && es<msg::Cuadro>(*primero));
  // With the only frame acknowledged, the two-frame limit cannot be what keeps the host silent.
  ASSERT_TRUE(escribir_mensaje(v.canal->escritor, msg::Listo{}));
  EXPECT_FALSE(siguiente(v, 500ms)) << "an unchanged screen costs nothing";
  p.pantalla->cambiar();
  auto otro = siguiente(v);
  ASSERT_TRUE(otro && es<msg::Cuadro>(*otro));
}

TEST(MarchaAnfitrion, PedirClaveDaUnCuadroClave) {
  Prueba p;
  p.pantalla->cambia_sola = true;
  auto v = p.anfitrion->por_red_local();
  auto b = v.entrar("123456", msg::Hola{"pc", CODEC_JPEG | CODEC_H264, SISTEMA_VISOR, CAPACIDADES_VISOR});
  ASSERT_TRUE(b);
  ASSERT_EQ(b->codec, CODEC_H264);
  // Acknowledges each unit it reads; without that the host would stop after two and the later
  // reads would time out.
  auto clave_siguiente = [&] {
    auto m = siguiente(v);
    EXPECT_TRUE(m && es<msg::Video>(*m));
    EXPECT_TRUE(escribir_mensaje(v.canal->escritor, msg::Listo{}));
    return m && es<msg::Video>(*m) && std::get<msg::Video>(*m).clave;
  };
  EXPECT_TRUE(clave_siguiente()) << "the first unit is a key unit";
  // Two ordinary units in a row, so that a key unit seen later can be put down to the request.
  EXPECT_FALSE(clave_siguiente());
  EXPECT_FALSE(clave_siguiente());
  ASSERT_TRUE(escribir_mensaje(v.canal->escritor, msg::PedirClave{}));
  // The request lands on a frame encoded after it was read: within the two
  // already in flight, at the latest.
  bool llego = false;
  for (int i = 0; i < 3 && !llego; ++i) llego = clave_siguiente();
  EXPECT_TRUE(llego);
}

// The welcome carries the real size, 1920x1080, while the picture itself is scaled down to 1600
// wide.
TEST(MarchaAnfitrion, PantallaAnchaSeAnunciaEnteraYSeManda1600) {
  Prueba p;
  p.pantalla->ancho = 1920, p.pantalla->alto = 1080;
  auto v = p.anfitrion->por_red_local();
  auto b = v.entrar("123456", HOLA_JPEG);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ancho, 1920u);
  EXPECT_EQ(b->alto, 1080u);
  auto m = siguiente(v);
  ASSERT_TRUE(m && es<msg::Cuadro>(*m));
  auto& jpeg = std::get<msg::Cuadro>(*m).jpeg;
  tjhandle t = tjInitDecompress();
  int ancho = 0, alto = 0, sub = 0, color = 0;
  ASSERT_EQ(tjDecompressHeader3(t, jpeg.data(), jpeg.size(), &ancho, &alto, &sub, &color), 0);
  tjDestroy(t);
  EXPECT_EQ(ancho, 1600);
}

TEST(MarchaAnfitrion, FinesDeLaSesion) {
  {
    Prueba p;
    auto v = p.anfitrion->por_red_local();
    ASSERT_TRUE(v.entrar("123456"));
    ASSERT_TRUE(escribir_mensaje(v.canal->escritor, msg::Adios{}));
    // The last event is read only once the host is free again, when the session has ended.
    ASSERT_TRUE(p.anfitrion->libre());
    auto todos = p.anfitrion->sucesos.todos();
    ASSERT_FALSE(todos.empty());
    EXPECT_EQ(std::get<suceso::Desconectado>(todos.back()).motivo, "El otro equipo cerró la sesión.");
  }
  {
    Prueba p;
    auto v = p.anfitrion->por_red_local();
    ASSERT_TRUE(v.entrar("123456"));
    // Waits for the session to be announced, so that the stop ends a running session and not one
    // still being set up.
    ASSERT_TRUE(p.anfitrion->sucesos.esperar(1)) << "Conectado";
    p.anfitrion->detener();
    // Frames sent before the stop can come ahead of the Adios, so everything is read until nothing
    // more arrives.
    bool adios = false;
    while (auto m = siguiente(v)) adios = adios || es<msg::Adios>(*m);
    EXPECT_TRUE(adios);
    auto todos = p.anfitrion->sucesos.todos();
    ASSERT_FALSE(todos.empty());
    EXPECT_EQ(std::get<suceso::Desconectado>(todos.back()).motivo, "Dejaste de compartir la pantalla.");
  }
}

TEST(MarchaAnfitrion, PantallaQueNoSeAbreSeRechaza) {
  Prueba p;
  p.pantalla->error_al_abrir = ErrorNucleo::captura("no hay ningún monitor");
  auto v = p.anfitrion->por_red_local();
  auto b = v.entrar("123456");
  ASSERT_FALSE(b);
  // The viewer gets the whole chain: the refusal, the kind of error and the reason set above.
  EXPECT_EQ(b.error(), ErrorNucleo::rechazado("Ese equipo no pudo compartir su pantalla: no se pudo capturar la "
                                              "pantalla: no hay ningún monitor"));
}

TEST(MarchaAnfitrion, TeclasCambiadasYSoltadasAlIrse) {
  Prueba p;
  auto v = p.anfitrion->por_red_local();
  ASSERT_TRUE(v.entrar("123456", msg::Hola{"mac", CODEC_JPEG, 1, CAPACIDADES_VISOR}));
  // Neither key is ever released by the viewer. MetaLeft is expected as ControlLeft for the system
  // sent in this Hola, and KeyA unchanged.
  ASSERT_TRUE(escribir_mensaje(v.canal->escritor, msg::Tecla{"MetaLeft", true}));
  ASSERT_TRUE(escribir_mensaje(v.canal->escritor, msg::Tecla{"KeyA", true}));
  ::shutdown(v.socket.fd(), SHUT_RDWR);
  // The release is recorded as the session ends, so the list is compared only after that.
  ASSERT_TRUE(p.anfitrion->libre());
  EXPECT_EQ(p.inyectado->copia(), (std::vector<std::string>{"ControlLeft", "KeyA", "soltar"}));
}

// A viewer that acknowledges every frame and types, but never reads: the
// stop does not wait for its full buffers, and nothing it sends after the
// stop is injected.
TEST(MarchaAnfitrion, LaDetencionNoEsperaAUnVisorQueNoLee) {
  Prueba p;
  // Large noisy frames fill the socket buffers quickly; small flat ones would compress to very
  // little.
  p.pantalla->ancho = 640, p.pantalla->alto = 480;
  p.pantalla->cambia_sola = p.pantalla->ruido = true;
  auto v = p.anfitrion->por_red_local();
  ASSERT_TRUE(v.entrar("123456", HOLA_JPEG));
  std::atomic<bool> tras_detener{false}, basta{false};
  std::thread tecleo([&] {
    // Acknowledging without pause keeps the two-frame limit from holding the host back, so that
    // only the full socket can.
    while (!basta) {
      if (!escribir_mensaje(v.canal->escritor, msg::Listo{}) ||
          !escribir_mensaje(v.canal->escritor, msg::Tecla{tras_detener ? "KeyB" : "KeyA", true}))
        break;
    }
  });
  // The host's frame writes are stuck behind what the viewer does not read.
  ASSERT_TRUE(esperar_que([&] { return hilo_escribiendo("vurno-sesion"); }));
  // At least one key must have been injected, or finding no KeyB later would prove nothing.
  ASSERT_TRUE(esperar_que([&] { return p.inyectado->contar("KeyA") > 0; }));

  // Runs apart because the stop blocks, and the test has to time it and go on typing meanwhile.
  auto parada = std::async(std::launch::async, [&] { p.anfitrion->detener(); });
  EXPECT_TRUE(esperar_que([&] { return p.anfitrion->estado->detenido.load(); }));
  // Switched only after the stop flag is seen, so every KeyB was written after the stop began.
  tras_detener = true;
  const bool volvio = parada.wait_for(10s) == std::future_status::ready;
  // Done only after the result is noted: closing the socket frees the typing thread from a blocked
  // write, and would also free a stop that was wrongly waiting for the viewer.
  basta = true;
  ::shutdown(v.socket.fd(), SHUT_RDWR);
  tecleo.join();
  parada.wait();
  EXPECT_TRUE(volvio) << "the stop waited for a viewer that does not read";
  EXPECT_EQ(p.inyectado->contar("KeyB"), 0u) << "input sent after the stop was injected";
  auto todos = p.anfitrion->sucesos.todos();
  ASSERT_FALSE(todos.empty());
  EXPECT_EQ(std::get<suceso::Desconectado>(todos.back()).motivo, "Dejaste de compartir la pantalla.");
}

// A viewer that announces 100,000 files in a real session and sends none
// of them: the host opens a few, refuses the rest with their sentence,
// keeps its descriptors, and its screen still reaches the viewer.
TEST(MarchaAnfitrion, CienMilArchivosNoAgotanDescriptoresYLaPantallaSigue) {
  // Declared before the host, so the folder is removed only after the host is gone.
  CarpetaTemporal carpeta;
  auto config = config_base();
  config.carpeta_recibidos = carpeta / "Recibidos";
  Prueba p(std::move(config));
  auto v = p.anfitrion->por_red_local();
  auto b = v.entrar("123456", HOLA_JPEG);
  ASSERT_TRUE(b) << mostrar_error_nucleo(b.error());
  ASSERT_TRUE(b->capacidades & CAP_ARCHIVOS);
  auto primero = siguiente(v);
  ASSERT_TRUE(primero && es<msg::Cuadro>(*primero));
  // Counted after the first frame, so that the session's own descriptors are already in the
  // baseline.
  const auto descriptores = contar_descriptores();

  constexpr std::uint32_t N = 100000;
  // The accepted files never receive data or end, so they keep their places and all the others
  // must be refused.
  constexpr std::size_t RECHAZOS = N - MAX_RECEPCIONES_A_LA_VEZ;
  // The refusals are read as they come, so neither side's writes stall.
  std::size_t rechazos = 0;
  // The count is a plain variable: this thread alone changes it, and the test reads it after the
  // join. The thread ends with the last refusal or after ten seconds without a message.
  std::thread lector([&] {
    while (rechazos < RECHAZOS) {
      auto m = siguiente(v, 10s);
      if (!m) return;
      auto* fin = std::get_if<msg::ArchivoFin>(&*m);
      if (fin && fin->error == "Ese equipo no pudo guardar el archivo (llegan demasiados archivos a la vez).")
        ++rechazos;
    }
  });
  for (std::uint32_t id = 1; id <= N; ++id) {
    if (!escribir_mensaje(v.canal->escritor, msg::Archivo{id, "f.bin", 10})) break;
  }
  lector.join();
  EXPECT_EQ(rechazos, RECHAZOS);
  // Allows one descriptor for each file that may be open at once.
  EXPECT_LE(contar_descriptores(), descriptores + MAX_RECEPCIONES_A_LA_VEZ);

  p.pantalla->cambiar();
  // Acknowledges the frame read before the flood, so the changed screen has room to be sent.
  ASSERT_TRUE(escribir_mensaje(v.canal->escritor, msg::Listo{}));
  std::optional<Mensaje> m;
  // Skips whatever else is still queued and stops at the first frame, or with nothing once a read
  // times out.
  do m = siguiente(v);
  while (m && !es<msg::Cuadro>(*m));
  EXPECT_TRUE(m) << "no frame after the flood";
}

}  // namespace
