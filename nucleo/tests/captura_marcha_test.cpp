// The capture worker with capturers of our own: request order, the first
// image, the start-up failures and closing while a capture is running.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "captura/en_marcha.hpp"
#include "captura/textos.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {

// What the fake saw, shared with the test (the capturer lives on the worker).
struct Registro {
  std::mutex candado;
  std::condition_variable cambio;
  std::vector<std::chrono::milliseconds> esperas;
  std::vector<std::string> hilos;
  bool capturando = false;
  bool liberado = false;
  int terminadas = 0;
};

class Contador final : public Capturador {
 public:
  enum class Modo { Imagenes, Nada, Error, Lento };
  Contador(std::shared_ptr<Registro> r, Modo modo) : r_(std::move(r)), modo_(modo) {}
  ~Contador() override {
    std::lock_guard g(r_->candado);
    r_->liberado = true;
  }
  Rectangulo geometria_pantalla() const override { return {-1920, 0, 1920, 1080}; }
  bool sin_aviso_de_cambios() const override { return false; }
  Resultado<std::optional<Imagen>> capturar_pantalla(std::chrono::milliseconds espera) override {
    char nombre[16] = {};
    pthread_getname_np(pthread_self(), nombre, sizeof nombre);
    {
      std::lock_guard g(r_->candado);
      r_->esperas.push_back(espera);
      r_->hilos.emplace_back(nombre);
      r_->capturando = true;
    }
    r_->cambio.notify_all();
    if (modo_ == Modo::Lento) std::this_thread::sleep_for(150ms);
    int n;
    {
      std::lock_guard g(r_->candado);
      r_->capturando = false;
      n = ++r_->terminadas;
    }
    if (modo_ == Modo::Nada) return std::optional<Imagen>();
    if (modo_ == Modo::Error) return Fallo(ErrorNucleo::captura("falla de prueba"));
    // The image's width carries the request's number.
    Imagen img;
    img.ancho = static_cast<std::uint32_t>(n);
    img.alto = 1;
    img.pixeles.assign(bytes_de_imagen(img.ancho, 1), 0);
    return std::optional<Imagen>(std::move(img));
  }

 private:
  std::shared_ptr<Registro> r_;
  Modo modo_;
};

FabricaCapturador fabrica(std::shared_ptr<Registro> r, Contador::Modo modo = Contador::Modo::Imagenes) {
  return [r, modo]() -> Resultado<std::unique_ptr<Capturador>> { return std::make_unique<Contador>(r, modo); };
}

TEST(CapturaEnMarcha, CadaPedidoTieneSuResultadoEnOrden) {
  auto r = std::make_shared<Registro>();
  auto captura = iniciar_captura(fabrica(r));
  ASSERT_TRUE(captura);
  EXPECT_EQ(captura->rectangulo(), (Rectangulo{-1920, 0, 1920, 1080}));
  // A wait of 0 asked after one of 100 ms is answered after it.
  const std::vector<std::chrono::milliseconds> esperas = {100ms, 0ms, 100ms, 0ms, 0ms};
  for (auto e : esperas) pedir_imagen(*captura, e);
  for (std::uint32_t i = 1; i <= esperas.size(); ++i) {
    auto img = recibir_imagen(*captura);
    ASSERT_TRUE(img && *img);
    EXPECT_EQ((*img)->ancho, i);
  }
  cerrar_captura(*captura);
  std::lock_guard g(r->candado);
  EXPECT_EQ(r->esperas, esperas);
  for (const auto& h : r->hilos) EXPECT_EQ(h, "vurno-captura");
  EXPECT_TRUE(r->liberado);
}

TEST(CapturaEnMarcha, LaPrimeraImagenSePideConTresSegundos) {
  auto r = std::make_shared<Registro>();
  auto captura = iniciar_captura(fabrica(r));
  ASSERT_TRUE(captura);
  auto primera = esperar_primera_imagen(std::move(*captura));
  ASSERT_TRUE(primera);
  EXPECT_EQ(primera->imagen.ancho, 1u);
  EXPECT_EQ(primera->captura.rectangulo().ancho, 1920u);
  std::lock_guard g(r->candado);
  EXPECT_EQ(r->esperas, std::vector<std::chrono::milliseconds>{3000ms});
}

TEST(CapturaEnMarcha, FallosDeLaPrimeraImagen) {
  struct Caso {
    Contador::Modo modo;
    std::string texto;
  };
  for (const Caso& c : {Caso{Contador::Modo::Nada, "no se pudo capturar la pantalla: la pantalla no entregó ninguna imagen"},
                        Caso{Contador::Modo::Error, "no se pudo capturar la pantalla: falla de prueba"}}) {
    auto r = std::make_shared<Registro>();
    auto captura = iniciar_captura(fabrica(r, c.modo));
    ASSERT_TRUE(captura);
    auto primera = esperar_primera_imagen(std::move(*captura));
    ASSERT_FALSE(primera);
    EXPECT_EQ(mostrar_error_nucleo(primera.error()), c.texto);
    // Closed before the error came back: the capturer is already gone.
    std::lock_guard g(r->candado);
    EXPECT_TRUE(r->liberado) << c.texto;
  }
}

TEST(CapturaEnMarcha, FallosAlArrancar) {
  auto con_error = iniciar_captura(
      []() -> Resultado<std::unique_ptr<Capturador>> { return Fallo(ErrorNucleo::captura(texto_captura::SIN_PANTALLAS)); });
  ASSERT_FALSE(con_error);
  EXPECT_EQ(mostrar_error_nucleo(con_error.error()), "no se pudo capturar la pantalla: este equipo no tiene pantallas");

  // A factory that builds nothing closes the report unanswered.
  auto vacia = iniciar_captura([]() -> Resultado<std::unique_ptr<Capturador>> { return nullptr; });
  ASSERT_FALSE(vacia);
  EXPECT_EQ(vacia.error(), ErrorNucleo::captura(texto_captura::DETENIDA));
}

TEST(CapturaEnMarcha, CerrarDuranteUnaCapturaLentaTerminaYUne) {
  auto r = std::make_shared<Registro>();
  auto captura = iniciar_captura(fabrica(r, Contador::Modo::Lento));
  ASSERT_TRUE(captura);
  pedir_imagen(*captura, 100ms);
  {
    std::unique_lock g(r->candado);
    r->cambio.wait(g, [&] { return r->capturando; });
  }
  cerrar_captura(*captura);
  {
    // The capture in progress was finished, nothing more was started, and
    // the capturer was released on the worker before the join returned.
    std::lock_guard g(r->candado);
    EXPECT_EQ(r->terminadas, 1);
    EXPECT_TRUE(r->liberado);
  }
  auto despues = recibir_imagen(*captura);
  ASSERT_FALSE(despues);
  EXPECT_EQ(despues.error(), ErrorNucleo::captura(texto_captura::DETENIDA));
  cerrar_captura(*captura);  // twice is harmless
}

TEST(CapturaEnMarcha, SoltarLaCapturaSinCerrarlaTambienUneAlTrabajador) {
  auto r = std::make_shared<Registro>();
  {
    auto captura = iniciar_captura(fabrica(r, Contador::Modo::Lento));
    ASSERT_TRUE(captura);
    pedir_imagen(*captura, 0ms);
    pedir_imagen(*captura, 0ms);
  }
  std::lock_guard g(r->candado);
  EXPECT_TRUE(r->liberado);
  EXPECT_GE(r->terminadas, 1);
}

}  // namespace
