// The session view's scripts in the real web engine (WebKitGTK on a private
// Xvfb): H.264 and JPEG frames from our own encoders decoded and drawn on
// the canvas, read back against the picture encoded, and following a
// change; H.264 with the engine's decoder hidden falls back to JPEG for the
// next connection. The page is served from the sources by a secure scheme
// of the rig's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "apoyo/programa.hpp"
#include "apoyo/xvfb.hpp"
#include "codificar/codificador.hpp"
#include "control/inyector.hpp"
#include "motor/motor_pagina.hpp"
#include "ventana/puente.hpp"

namespace {

using nlohmann::json;
using Bytes = nucleo::Bytes;

constexpr std::uint32_t ANCHO = 1600, ALTO = 900;

// Blocks of solid colour, so lossy codecs keep each block's colour at its
// centre; a small square moves along the bottom edge so that each picture
// differs from the last.
using Colores = std::vector<std::array<std::uint8_t, 3>>;
nucleo::Imagen patron(const Colores& colores, std::uint32_t paso) {
  nucleo::Imagen im;
  im.ancho = ANCHO;
  im.alto = ALTO;
  im.orden = nucleo::ORDEN_RGBA;
  im.pixeles.resize(std::size_t{ANCHO} * ALTO * 4);
  for (std::uint32_t y = 0; y < ALTO; ++y)
    for (std::uint32_t x = 0; x < ANCHO; ++x) {
      auto c = colores[(y / 450) * 4 + x / 400];
      bool cuadrado = y >= 860 && x >= paso * 40 && x < paso * 40 + 40;
      auto* p = &im.pixeles[(std::size_t{y} * ANCHO + x) * 4];
      p[0] = cuadrado ? 255 : c[0], p[1] = cuadrado ? 255 : c[1], p[2] = cuadrado ? 255 : c[2], p[3] = 255;
    }
  return im;
}

const Colores COLORES_A = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40},
                           {40, 220, 220}, {220, 40, 220}, {128, 128, 128}, {20, 20, 20}};
const Colores COLORES_B = {{20, 20, 20}, {220, 40, 220}, {200, 30, 30}, {128, 128, 128},
                           {30, 200, 30}, {220, 220, 40}, {30, 30, 200}, {40, 220, 220}};

json puntos() {
  json p = json::array();
  for (int fila = 0; fila < 2; ++fila)
    for (int col = 0; col < 4; ++col) p.push_back({col * 400 + 200, fila * 450 + 225});
  return p;
}

// Frames of one codec, named as the page fetches them, in two phases.
struct Secuencia {
  std::map<std::string, std::string> datos;
  json fases = json::array();
};

// `claves`: every picture a key unit, as when the page keeps asking for one.
Secuencia codificar(nucleo::TipoCodec codec, bool claves = false) {
  Secuencia s;
  auto c = nucleo::crear_codificador(codec, {});
  EXPECT_TRUE(c.has_value());
  if (!c) return s;
  int n = 0;
  for (const Colores* colores : {&COLORES_A, &COLORES_B}) {
    json fase = json::array();
    for (std::uint32_t paso = 0; paso < 4; ++paso) {
      if (claves) (*c)->pedir_clave();
      auto r = (*c)->codificar(patron(*colores, paso + (colores == &COLORES_B ? 10 : 0)));
      EXPECT_TRUE(r.has_value());
      if (!r) continue;
      std::string mensaje;
      if (auto* h = std::get_if<nucleo::codificado::H264>(&*r)) {
        mensaje.push_back(static_cast<char>(h->clave ? 2 : 1));
        mensaje.append(h->datos.begin(), h->datos.end());
      } else if (auto* j = std::get_if<nucleo::codificado::Jpeg>(&*r)) {
        mensaje.push_back(0);
        mensaje.append(j->jpeg.begin(), j->jpeg.end());
      } else {
        continue;
      }
      std::string nombre = "c" + std::to_string(n++);
      s.datos[nombre] = std::move(mensaje);
      fase.push_back(nombre);
    }
    s.fases.push_back(fase);
  }
  return s;
}

json correr(const json& caso, const std::map<std::string, std::string>& datos) {
  return prueba::correr_en_motor({VURNO_UI, VURNO_DATOS_PRUEBA, "motor.html", {}, {}}, caso, datos);
}

class SesionMotor : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = prueba::Xvfb::iniciar().release();
    ASSERT_NE(xvfb_, nullptr);
    setenv("DISPLAY", xvfb_->nombre().c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  static void TearDownTestSuite() {
    // The engine's processes go with the display.
    delete xvfb_;
  }
  void SetUp() override {
    if (!xvfb_) GTEST_SKIP();
    unsetenv("GST_PLUGIN_FEATURE_RANK");
  }

  static json caso(const std::string& codec, const Secuencia& s, int pausa) {
    return json{{"codec", codec}, {"fases", s.fases}, {"puntos", puntos()}, {"pausa", pausa}};
  }

  // Each sampled block within `tolerancia` of its colour in `colores`.
  static void comparar(const json& fase, const Colores& colores, int tolerancia) {
    ASSERT_EQ(fase["tamano"], json({ANCHO, ALTO}));
    for (std::size_t i = 0; i < colores.size(); ++i) {
      const json& m = fase["muestras"][i];
      ASSERT_TRUE(m.is_array()) << "bloque " << i;
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(m[k].get<int>(), colores[i][k], tolerancia) << "bloque " << i << " canal " << k;
    }
  }

  static inline prueba::Xvfb* xvfb_ = nullptr;
};

TEST_F(SesionMotor, H264DibujadoYSigueElCambio) {
  // Every picture a key unit, back to back: the decoder must not lose the
  // ones still queued when the next key unit comes.
  Secuencia s = codificar(nucleo::TipoCodec::H264, true);
  json r = correr(caso("h264", s, 0), s.datos);
  ASSERT_FALSE(r.contains("excepcion")) << r["excepcion"];
  std::cout << "el motor ofrece los códecs " << r["codecs"] << " (1 JPEG, 3 JPEG y H.264)\n";
  if (r["codecs"] != 3) GTEST_SKIP() << "este motor no decodifica H.264";
  EXPECT_EQ(r["avisos"], json::array());
  EXPECT_EQ(r["primeraImagen"], true);
  ASSERT_EQ(r["fases"].size(), 2u);
  // Decoded with the matrix the stream names: a wrong one moves saturated
  // greens by about 30.
  comparar(r["fases"][0], COLORES_A, 10);
  comparar(r["fases"][1], COLORES_B, 10);
  for (int f = 0; f < 2; ++f) {
    std::string esperado = "H.264 · 1600×900 · " + std::to_string(s.fases[f].size()) + " cps · ";
    EXPECT_EQ(r["fases"][f]["medida"].get<std::string>().rfind(esperado, 0), 0u) << r["fases"][f]["medida"];
    EXPECT_EQ(r["fases"][f]["dibujados"], s.fases[f].size());
  }
  EXPECT_EQ(r["conectar"], json({3, 3}));
  EXPECT_EQ(r["pedidosClave"], 0);
}

TEST_F(SesionMotor, JpegDibujadoYSigueElCambio) {
  Secuencia s = codificar(nucleo::TipoCodec::Jpeg);
  // Spaced out, so that every picture is drawn rather than skipped.
  json r = correr(caso("jpeg", s, 60), s.datos);
  ASSERT_FALSE(r.contains("excepcion")) << r["excepcion"];
  EXPECT_EQ(r["avisos"], json::array());
  comparar(r["fases"][0], COLORES_A, 24);
  comparar(r["fases"][1], COLORES_B, 24);
  EXPECT_EQ(r["fases"][1]["medida"].get<std::string>().rfind("JPEG · 1600×900 · 4 cps · ", 0), 0u)
      << r["fases"][1]["medida"];
}

// The engine says it decodes H.264 but cannot (its decoder element hidden):
// the pictures are lost with warnings, and the next connection offers
// JPEG only.
TEST_F(SesionMotor, SinDecodificadorH264LaSiguienteConexionEsJpeg) {
  setenv("GST_PLUGIN_FEATURE_RANK", "avdec_h264:NONE", 1);
  Secuencia s = codificar(nucleo::TipoCodec::H264, true);
  json r = correr(caso("h264", s, 30), s.datos);
  ASSERT_FALSE(r.contains("excepcion")) << r["excepcion"];
  if (r["codecs"] != 3) GTEST_SKIP() << "este motor no ofrece H.264";
  std::size_t perdidos = 0;
  for (const auto& a : r["avisos"]) perdidos += a.get<std::string>().starts_with("el video se perdió");
  EXPECT_GE(perdidos, 3u) << r["avisos"];
  EXPECT_EQ(r["conectar"], json({3, 1}));
  EXPECT_GE(r["pedidosClave"], 1);
  EXPECT_EQ(r["fases"][1]["tamano"], json({300, 150}));
}

}  // namespace

namespace {

// What the page sent, in order, and a way to wait for it.
struct Entradas {
  std::mutex m;
  std::condition_variable cv;
  std::vector<json> eventos;
  bool desconectado = false;

  void poner(json e) {
    std::lock_guard l(m);
    eventos.push_back(std::move(e));
    cv.notify_all();
  }
  // Waits (bounded) until `hecho` holds for the events so far.
  bool esperar(const std::function<bool(const std::vector<json>&)>& hecho,
               std::chrono::milliseconds plazo = std::chrono::seconds(10)) {
    std::unique_lock l(m);
    return cv.wait_for(l, plazo, [&] { return hecho(eventos); });
  }
};

bool hay(const std::vector<json>& v, const json& e) { return std::find(v.begin(), v.end(), e) != v.end(); }

json boton(int b, bool presionado) { return {{"tipo", "boton"}, {"boton", b}, {"presionado", presionado}}; }
json tecla(const std::string& c, bool presionado) { return {{"tipo", "tecla"}, {"codigo", c}, {"presionado", presionado}}; }

using Xdotool = std::function<bool(std::vector<std::string>)>;

// Another window of ours takes the focus from the engine's; kept in `otra`.
void enfocar_otra_ventana(GtkWidget** otra, const Xdotool& xdotool) {
  g_idle_add(
      [](gpointer p) {
        GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(w), "otra ventana");
        gtk_window_move(GTK_WINDOW(w), 820, 20);
        gtk_widget_show_all(w);
        *static_cast<GtkWidget**>(p) = w;
        return G_SOURCE_REMOVE;
      },
      otra);
  xdotool({"search", "--sync", "--name", "otra ventana", "windowfocus", "--sync"});
}

}  // namespace

// Real X input on the engine's window: what the view sends for each.
TEST_F(SesionMotor, EntradaDeX) {
  Entradas entradas;
  std::thread manos;
  const std::string x = xvfb_->nombre();
  GtkWidget* otra = nullptr;
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return prueba::ejecutar(args, x).estado == 0;
  };
  auto comando = [&](app::Llamada& l, app::Puente&) {
    const auto& n = l.nombre;
    if (n == "conectar") {
      l.respuesta.responder({{"nombre", "x"}, {"ancho", 1600}, {"alto", 900}, {"porServidor", false},
                             {"codec", "jpeg"}, {"archivos", false}, {"ctrlAltSupr", false}});
    } else if (n == "entrada") {
      entradas.poner(json::parse(l.argumentos["evento"].dump()));
      l.respuesta.responder(nullptr);
    } else if (n == "desconectar") {
      entradas.desconectado = true;
      l.respuesta.responder(nullptr);
    } else if (n == "pedir_clave") {
      l.respuesta.responder(nullptr);
    } else if (n == "listo") {
      manos = std::thread([&, r = std::move(l.respuesta)]() mutable {
        auto ultimo_raton = [](const std::vector<json>& v) {
          for (auto i = v.rbegin(); i != v.rend(); ++i)
            if ((*i)["tipo"] == "raton") return *i;
          return json();
        };
        xdotool({"search", "--name", "entrada.html", "windowfocus", "--sync"});
        // The canvas is 800x450 at the window's top left, showing 1600x900.
        xdotool({"mousemove", "--sync", "400", "225"});
        EXPECT_TRUE(entradas.esperar([&](const std::vector<json>& v) { return ultimo_raton(v) == json({{"tipo", "raton"}, {"x", 0.5}, {"y", 0.5}}); }));
        xdotool({"mousemove", "--sync", "799", "449"});
        xdotool({"click", "1"});
        EXPECT_TRUE(entradas.esperar([&](const std::vector<json>& v) { return hay(v, boton(0, false)); }));
        {
          std::lock_guard lk(entradas.m);
          auto r = ultimo_raton(entradas.eventos);
          EXPECT_NEAR(r["x"].get<double>(), 799.0 / 800, 0.002);
          EXPECT_NEAR(r["y"].get<double>(), 449.0 / 450, 0.003);
        }
        // Pressed on the canvas, released outside it: the release comes
        // with the position clamped to the edge.
        xdotool({"mousemove", "--sync", "200", "100"});
        xdotool({"mousedown", "2"});
        xdotool({"mousemove", "--sync", "950", "650"});
        xdotool({"mouseup", "2"});
        EXPECT_TRUE(entradas.esperar([&](const std::vector<json>& v) { return hay(v, boton(1, false)); }));
        {
          std::lock_guard lk(entradas.m);
          auto& v = entradas.eventos;
          auto suelta = std::find(v.begin(), v.end(), boton(1, false));
          ASSERT_NE(suelta, v.begin());
          EXPECT_EQ(*(suelta - 1), json({{"tipo", "raton"}, {"x", 1}, {"y", 1}}));
        }
        xdotool({"mousemove", "--sync", "400", "225"});
        xdotool({"click", "3"});
        xdotool({"click", "5"});
        EXPECT_TRUE(entradas.esperar([&](const std::vector<json>& v) {
          for (const auto& e : v)
            if (e["tipo"] == "rueda" && e["dy"].get<int>() > 0 && e["dx"] == 0) return true;
          return false;
        }));
        xdotool({"key", "a"});
        xdotool({"key", "shift+b"});
        xdotool({"key", "super+c"});
        EXPECT_TRUE(entradas.esperar([&](const std::vector<json>& v) { return hay(v, tecla("MetaLeft", false)); }));
        // Held when the window loses the focus: released by the page.
        xdotool({"keydown", "shift"});
        EXPECT_TRUE(entradas.esperar([&](const std::vector<json>& v) {
          return std::count(v.begin(), v.end(), tecla("ShiftLeft", true)) == 2;
        }));
        enfocar_otra_ventana(&otra, xdotool);
        EXPECT_TRUE(entradas.esperar([&](const std::vector<json>& v) {
          return std::count(v.begin(), v.end(), tecla("ShiftLeft", false)) == 2;
        }));
        xdotool({"keyup", "shift"});
        xdotool({"search", "--name", "entrada.html", "windowfocus", "--sync"});
        // Held down when the session ends: released by the page.
        xdotool({"keydown", "ctrl"});
        EXPECT_TRUE(entradas.esperar([&](const std::vector<json>& v) { return hay(v, tecla("ControlLeft", true)); }));
        r.responder(nullptr);
      });
    } else {
      return false;
    }
    return true;
  };
  prueba::PaginaMotor pagina{VURNO_UI, VURNO_DATOS_PRUEBA, "entrada.html", comando, [&] {
                               if (manos.joinable()) manos.join();
                             }};
  json r = prueba::correr_en_motor(pagina, json::object(), {});
  xdotool({"keyup", "ctrl"});
  if (otra) gtk_widget_destroy(otra);
  ASSERT_FALSE(r.contains("excepcion")) << r["excepcion"];
  EXPECT_TRUE(entradas.desconectado);
  std::vector<json> v = entradas.eventos;
  for (const auto& e : {boton(0, true), boton(2, true), boton(2, false), tecla("KeyA", true), tecla("KeyA", false),
                        tecla("ShiftLeft", true), tecla("KeyB", true), tecla("KeyB", false), tecla("ShiftLeft", false),
                        tecla("ControlLeft", false)})
    EXPECT_TRUE(hay(v, e)) << e.dump() << " en " << json(v).dump();
  // Super+C: the engine names Super OSLeft and flags it nowhere; C goes as
  // a press and a release at once, inside Super's press and release.
  auto meta = std::find(v.begin(), v.end(), tecla("MetaLeft", true));
  ASSERT_LE(meta + 4, v.end()) << json(v).dump();
  EXPECT_EQ(json(std::vector<json>(meta, meta + 4)),
            json({tecla("MetaLeft", true), tecla("KeyC", true), tecla("KeyC", false), tecla("MetaLeft", false)}));
  // The wheel goes in whole steps; nothing is left held.
  std::map<std::string, int> abajo;
  for (const auto& e : v) {
    if (e["tipo"] == "tecla") abajo[e["codigo"]] += e["presionado"] ? 1 : -1;
    if (e["tipo"] == "boton") abajo["boton" + e["boton"].dump()] += e["presionado"] ? 1 : -1;
    if (e["tipo"] == "raton") {
      EXPECT_GE(e["x"].get<double>(), 0);
      EXPECT_LE(e["x"].get<double>(), 1);
    }
  }
  for (const auto& [que, cuenta] : abajo) EXPECT_EQ(cuenta, 0) << que;
}

// A Spanish keyboard: the "es" layout on the X server, keys struck through
// XTEST by their physical names. Under it this engine gives AltRight as
// "AltGraph" with no Alt or AltGraph flag, on itself and on the keys under
// it; the view still sends each stroke as struck.
TEST_F(SesionMotor, TecladoEspanolConAltGr) {
  const std::string x = xvfb_->nombre();
  ASSERT_EQ(prueba::ejecutar({"setxkbmap", "es"}, x).estado, 0);
  ASSERT_NE(prueba::ejecutar({"setxkbmap", "-query"}, x).texto.find("es"), std::string::npos);
  struct Golpe {
    std::string que;
    std::vector<std::string> sostenidas;
    std::string tecla;
  };
  const std::vector<Golpe> golpes = {
      {"@", {"AltRight"}, "Digit2"},       {"#", {"AltRight"}, "Digit3"},     {"€", {"AltRight"}, "KeyE"},
      {"[", {"AltRight"}, "BracketLeft"},  {"]", {"AltRight"}, "BracketRight"}, {"{", {"AltRight"}, "Quote"},
      {"}", {"AltRight"}, "Backslash"},    {"\\", {"AltRight"}, "Backquote"}, {"|", {"AltRight"}, "Digit1"},
      {"~", {"AltRight"}, "Digit4"},       {"ñ", {}, "Semicolon"},            {"¿", {"ShiftLeft"}, "Equal"},
      {"á: el acento", {}, "Quote"},       {"á: la letra", {}, "KeyA"},       {"Shift+2", {"ShiftLeft"}, "Digit2"},
      {"Ctrl+C", {"ControlLeft"}, "KeyC"},
  };
  auto teclado = nucleo::fabrica_inyector_x11(x)(nucleo::Rectangulo{0, 0, 1920, 1080});
  ASSERT_TRUE(teclado) << teclado.error().texto;
  Entradas entradas;
  std::thread manos;
  GtkWidget* otra = nullptr;
  std::vector<json> esperadas;
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return prueba::ejecutar(args, x).estado == 0;
  };
  // ScrollLock only probes that the page has the keys again.
  auto teclas = [](const std::vector<json>& v) {
    std::vector<json> t;
    for (const auto& e : v)
      if (e["tipo"] == "tecla" && e["codigo"] != "ScrollLock") t.push_back(e);
    return t;
  };
  auto llegaron = [&](std::size_t n) {
    return entradas.esperar([&](const std::vector<json>& v) { return teclas(v).size() >= n; });
  };
  auto comando = [&](app::Llamada& l, app::Puente&) {
    const auto& n = l.nombre;
    if (n == "conectar") {
      l.respuesta.responder({{"nombre", "x"}, {"ancho", 1600}, {"alto", 900}, {"porServidor", false},
                             {"codec", "jpeg"}, {"archivos", false}, {"ctrlAltSupr", false}});
    } else if (n == "entrada") {
      entradas.poner(json::parse(l.argumentos["evento"].dump()));
      l.respuesta.responder(nullptr);
    } else if (n == "desconectar" || n == "pedir_clave") {
      l.respuesta.responder(nullptr);
    } else if (n == "listo") {
      manos = std::thread([&, r = std::move(l.respuesta)]() mutable {
        {
          auto pulsar = [&](const std::string& c, bool abajo) {
            EXPECT_TRUE((*teclado)->inyectar_entrada(nucleo::msg::Tecla{c, abajo}));
          };
          xdotool({"search", "--name", "entrada.html", "windowfocus", "--sync"});
          for (const auto& g : golpes) {
            for (const auto& s : g.sostenidas) pulsar(s, true), esperadas.push_back(tecla(s, true));
            pulsar(g.tecla, true), pulsar(g.tecla, false);
            esperadas.push_back(tecla(g.tecla, true)), esperadas.push_back(tecla(g.tecla, false));
            for (auto s = g.sostenidas.rbegin(); s != g.sostenidas.rend(); ++s)
              pulsar(*s, false), esperadas.push_back(tecla(*s, false));
            EXPECT_TRUE(llegaron(esperadas.size())) << g.que;
          }
          // AltGr held when the window loses the focus: let go by the page.
          pulsar("AltRight", true);
          esperadas.push_back(tecla("AltRight", true));
          EXPECT_TRUE(llegaron(esperadas.size()));
          enfocar_otra_ventana(&otra, xdotool);
          esperadas.push_back(tecla("AltRight", false));
          EXPECT_TRUE(llegaron(esperadas.size()));
          pulsar("AltRight", false);
          // And held when the session ends, once the page has the keys
          // again: the first ones after the focus comes back may be lost.
          xdotool({"search", "--name", "entrada.html", "windowfocus", "--sync"});
          bool de_vuelta = false;
          for (int i = 0; i < 50 && !de_vuelta; ++i) {
            pulsar("ScrollLock", true), pulsar("ScrollLock", false);
            de_vuelta = entradas.esperar([&](const std::vector<json>& v) { return hay(v, tecla("ScrollLock", false)); },
                                         std::chrono::milliseconds(200));
          }
          EXPECT_TRUE(de_vuelta);
          pulsar("AltRight", true);
          esperadas.push_back(tecla("AltRight", true));
          EXPECT_TRUE(llegaron(esperadas.size()));
          esperadas.push_back(tecla("AltRight", false));
        }
        r.responder(nullptr);
      });
    } else {
      return false;
    }
    return true;
  };
  prueba::PaginaMotor pagina{VURNO_UI, VURNO_DATOS_PRUEBA, "entrada.html", comando, [&] {
                               if (manos.joinable()) manos.join();
                             }};
  json r = prueba::correr_en_motor(pagina, json::object(), {});
  // AltRight is let go only once the session has ended.
  (*teclado)->soltar_todo();
  if (otra) gtk_widget_destroy(otra);
  prueba::ejecutar({"setxkbmap", "us"}, x);
  ASSERT_FALSE(r.contains("excepcion")) << r["excepcion"];
  EXPECT_EQ(json(teclas(entradas.eventos)), json(esperadas));
}
