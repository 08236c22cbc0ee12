// The "cuadros" channel in the real web engine (WebKitGTK on a private
// Xvfb), both ways it can take: through the web process's extension and,
// where the extension is not loaded, through the page's fetches. Every
// message arrives whole, in order, as an ArrayBuffer, by the way expected.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "apoyo/xvfb.hpp"
#include "motor/motor_pagina.hpp"
#include "ventana/puente.hpp"

namespace {

using nlohmann::json;

std::uint32_t fnv1a(const nucleo::Bytes& b) {
  std::uint32_t h = 2166136261u;
  for (auto c : b) h = (h ^ c) * 16777619u;
  return h;
}

// Key units (kind 2), which the frame bound never drops; one of every byte
// value; an empty one; one far larger than the socket's buffer; then many
// back to back, so that writes stop halfway and go on.
std::vector<nucleo::Bytes> mensajes() {
  std::vector<nucleo::Bytes> v;
  nucleo::Bytes todos(256);
  for (int i = 0; i < 256; ++i) todos[i] = static_cast<std::uint8_t>(255 - i);
  todos[0] = 2;
  v.push_back(todos);
  v.push_back({});
  v.push_back(nucleo::Bytes(3 << 20, 7));
  v.back()[0] = 2;
  for (std::uint32_t n = 0; n < 150; ++n) {
    nucleo::Bytes b(20000 + n * 301);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + n);
    b[0] = 2;
    v.push_back(std::move(b));
  }
  return v;
}

class CanalMotor : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = prueba::Xvfb::iniciar().release();
    ASSERT_NE(xvfb_, nullptr);
    setenv("DISPLAY", xvfb_->nombre().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() { delete xvfb_; }
  void SetUp() override {
    if (!xvfb_) GTEST_SKIP();
  }
  static inline prueba::Xvfb* xvfb_ = nullptr;
};

TEST_F(CanalMotor, TodoLlegaEnOrdenPorLasDosVias) {
  const auto lista = mensajes();
  json esperado = json::array();
  for (const auto& m : lista) esperado.push_back({{"tipo", true}, {"largo", m.size()}, {"huella", fnv1a(m)}});
  for (bool extension : {true, false}) {
    SCOPED_TRACE(extension ? "por la extensión" : "por pedidos");
    std::thread envio;
    auto comando = [&](app::Llamada& l, app::Puente& puente) {
      if (l.nombre != "mandar") return false;
      auto canal = puente.canal(l.argumentos["canal"], app::TipoCanal::Binario);
      l.respuesta.responder(nullptr);
      // From another thread, as the session loop sends.
      envio = std::thread([canal, &lista] {
        for (const auto& m : lista) canal->enviar_bytes(m);
      });
      return true;
    };
    prueba::PaginaMotor pagina{VURNO_UI, VURNO_DATOS_PRUEBA, "canal.html", comando,
                               [&envio] {
                                 if (envio.joinable()) envio.join();
                               },
                               extension};
    json r = prueba::correr_en_motor(pagina, {{"cuantos", lista.size()}}, {});
    ASSERT_FALSE(r.contains("excepcion")) << r["excepcion"];
    EXPECT_EQ(r["vistos"], esperado);
    if (extension) {
      EXPECT_EQ(r["pedidosCanal"], 0);
    } else {
      EXPECT_GT(r["pedidosCanal"].get<int>(), 0);
    }
  }
}

// A JSON channel holds at most its bound on the way to the page: past it
// the bridge refuses and says it is full, for good; what the page has run
// no longer counts.
TEST_F(CanalMotor, JsonConTopeEnBytes) {
  const std::string texto = json(std::string(598, 'x')).dump();  // 600 bytes
  auto comando = [&](app::Llamada& l, app::Puente& puente) {
    if (l.nombre != "mandar") return false;
    auto canal = puente.canal(l.argumentos["canal"], app::TipoCanal::Json);
    // On the main thread, so the page runs none of them in between.
    json hechos = json::array();
    for (int i = 0; i < l.argumentos["veces"].get<int>(); ++i) hechos.push_back(canal->enviar(texto));
    hechos.push_back(canal->lleno());
    l.respuesta.responder(hechos);
    return true;
  };
  prueba::PaginaMotor pagina{VURNO_UI, VURNO_DATOS_PRUEBA, "canal_json.html", comando, {}, true};
  pagina.json_en_camino = 1000;
  json r = prueba::correr_en_motor(pagina, json::object(), {});
  ASSERT_FALSE(r.contains("excepcion")) << r["excepcion"];
  EXPECT_EQ(r["deUnaVez"], json::parse("[true,false,true]"));
  EXPECT_EQ(r["lleno"], json::parse("[598]"));
  EXPECT_EQ(r["primero"], json::parse("[true,false]"));
  EXPECT_EQ(r["segundo"], json::parse("[true,false]"));
  EXPECT_EQ(r["suelto"], json::parse("[598,598]"));
}

}  // namespace
