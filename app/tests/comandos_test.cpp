// The dispatcher: the 33 names byte for byte, argument errors, the page's
// input record and the small commands.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "apoyo/carpeta_temporal.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/despachar.hpp"
#include "comandos/pequenos.hpp"
#include "escritorio/abrir.hpp"

namespace {

using app::Json;

struct SinPuerta : app::PuertaPagina {
  std::shared_ptr<app::CanalPagina> canal(const Json&, app::TipoCanal) override { return nullptr; }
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
  SinPuerta puerta;
  SinVentana ventana;
  app::Ambiente ambiente{aplicacion, estado, tareas, puerta, ventana};

  struct Resultado {
    bool tomado = false;
    int respuestas = 0;
    std::optional<app::Contestacion> contestacion;
    bool en_el_pool = false;
  };

  // Dispatches and waits for the one answer (or for none, briefly).
  Resultado llamar(const std::string& nombre, Json args = Json::object()) {
    auto r = std::make_shared<Resultado>();
    auto m = std::make_shared<std::mutex>();
    auto cv = std::make_shared<std::condition_variable>();
    auto* pool = &tareas;
    app::Llamada l{nombre, std::move(args), app::Respuesta([=](app::Contestacion c) {
                     std::lock_guard g(*m);
                     ++r->respuestas;
                     r->contestacion = std::move(c);
                     r->en_el_pool = pool->en_el_pool();
                     cv->notify_all();
                   })};
    bool tomado = app::despachar_comando(ambiente, l);
    std::unique_lock g(*m);
    const auto hasta = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tomado && r->respuestas == 0 && std::chrono::steady_clock::now() < hasta) {
      // Some answers come through the main loop, as in the window (the
      // desktop's opener).
      g.unlock();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g.lock();
      cv->wait_for(g, std::chrono::milliseconds(10), [&] { return r->respuestas > 0; });
    }
    r->tomado = tomado;
    // An unknown call is still the caller's, unanswered.
    if (!tomado) {
      EXPECT_FALSE(l.respuesta.respondida());
    }
    Resultado copia = *r;
    return copia;
  }
};

const char* NOMBRES[] = {"equipo",          "permisos",        "pedir_permiso",     "servicio_sas",
                         "servicio_estado", "abrir_como_administrador",             "abrir_pagina",
                         "conectar",        "pedir_codigo",    "entrar",            "elegir_clave",
                         "salir",           "activar_desatendido",                  "desactivar_desatendido",
                         "inscribir",       "abrir_turno",     "cerrar_turno",      "equipos_propios",
                         "renombrar_propio", "compartir",      "guardar_servidor",  "renovar_codigo",
                         "traer_archivo",   "cancelar_archivo", "mostrar_archivo",  "pedir_carpeta",
                         "ctrl_alt_supr",   "pedir_clave",     "entrada",           "desconectar",
                         "elegir_archivos", "mandar_soltados", "en_linea"};

TEST(Despachar, LosTreintaYTresNombresYNingunOtro) {
  EXPECT_EQ(std::size(NOMBRES), 33u);
  for (const char* n : NOMBRES) EXPECT_TRUE(app::es_comando(n)) << n;
  for (const std::string& n : std::vector<std::string>{"Equipo", "", "salir ", " salir", "equipo\n", "abcdefghij",
                                                     std::string(30, 'a'), std::string("equipo\0", 7), "EQUIPO",
                                                     "entrada2"})
    EXPECT_FALSE(app::es_comando(n)) << n;
  Banco b;
  auto r = b.llamar("Equipo");
  EXPECT_FALSE(r.tomado);
  EXPECT_EQ(r.respuestas, 0);
}

TEST(Despachar, ComandosPequenos) {
  Banco b;
  struct Caso {
    const char* nombre;
    Json args;
    bool exito;
    Json valor;
    bool en_tarea;
  } casos[] = {
      {"permisos", Json::object(), true, {{"pantalla", true}, {"accesibilidad", true}}, false},
      {"pedir_permiso", {{"cual", "pantalla"}}, true, nullptr, false},
      {"servicio_sas", Json::object(), true, false, false},
      {"servicio_estado", Json::object(), true, nullptr, true},
      {"abrir_como_administrador", Json::object(), false, "Abrir como administrador es solo para Windows.", true},
      {"renovar_codigo", {{"otra", 1}}, true, nullptr, true},
  };
  for (const auto& c : casos) {
    auto r = b.llamar(c.nombre, c.args);
    ASSERT_TRUE(r.tomado) << c.nombre;
    EXPECT_EQ(r.respuestas, 1) << c.nombre;
    ASSERT_TRUE(r.contestacion) << c.nombre;
    EXPECT_EQ(r.contestacion->exito, c.exito) << c.nombre;
    EXPECT_EQ(r.en_el_pool, c.en_tarea) << c.nombre;
    if (std::string(c.nombre) == "renovar_codigo") {
      EXPECT_EQ(r.contestacion->valor, b.estado.codigo->leer());
    } else {
      EXPECT_EQ(r.contestacion->valor, c.valor) << c.nombre;
    }
  }
  auto equipo = b.llamar("equipo");
  ASSERT_TRUE(equipo.contestacion && equipo.contestacion->exito);
  EXPECT_EQ(equipo.contestacion->valor["codigo"], b.estado.codigo->leer());
}

TEST(Despachar, ErroresDeArgumentos) {
  Banco b;
  struct Caso {
    const char* nombre;
    Json args;
    const char* clave;
  } casos[] = {
      {"pedir_permiso", Json::object(), "cual"},
      {"pedir_permiso", {{"cual", 3}}, "cual"},
      {"abrir_pagina", {{"pagina", nullptr}}, "pagina"},
      {"compartir", {{"activo", "sí"}}, "activo"},
      {"guardar_servidor", Json::object(), "servidor"},
      {"entrada", Json::object(), "evento"},
      {"entrada", {{"evento", {{"tipo", "boton"}, {"boton", 300}, {"presionado", true}}}}, "evento"},
      {"entrar", {{"correo", "a@b.c"}, {"factor", nullptr}}, "clave"},
      {"elegir_clave", {{"correo", "a@b.c"}, {"codigo", "1"}, {"clave", "x"}}, "terminos"},
      {"abrir_turno", {{"correo", "a@b.c"}, {"clave", 5}}, "clave"},
      {"renombrar_propio", {{"id", "123456789"}}, "nombre"},
      {"pedir_codigo", Json::object(), "correo"},
  };
  for (const auto& c : casos) {
    auto r = b.llamar(c.nombre, c.args);
    ASSERT_TRUE(r.contestacion) << c.nombre;
    EXPECT_FALSE(r.contestacion->exito) << c.nombre;
    std::string texto = r.contestacion->valor.get<std::string>();
    EXPECT_EQ(texto.rfind(std::string("argumento inválido para el comando ") + c.nombre + ": clave " + c.clave + ": ", 0),
              0u)
        << texto;
  }
}

TEST(Despachar, SinSesionAbierta) {
  Banco b;
  const Json sin_sesion = "No hay una sesión abierta.";
  struct Caso {
    const char* nombre;
    Json args;
    bool exito;
    Json valor;
  } casos[] = {
      {"ctrl_alt_supr", Json::object(), false, sin_sesion},
      {"pedir_carpeta", {{"ruta", "/"}}, false, sin_sesion},
      {"entrada", {{"evento", {{"tipo", "raton"}, {"x", 0.5}, {"y", 0.5}}}}, false, sin_sesion},
      {"entrada", {{"evento", {{"tipo", "tecla"}, {"codigo", "KeyA"}, {"presionado", true}}}}, false, sin_sesion},
      // The browser's back and forward buttons: nothing sent, no session needed.
      {"entrada", {{"evento", {{"tipo", "boton"}, {"boton", 3}, {"presionado", true}}}}, true, nullptr},
      {"entrada", {{"evento", {{"tipo", "boton"}, {"boton", 4}, {"presionado", false}}}}, true, nullptr},
      {"pedir_clave", Json::object(), true, nullptr},
      {"desconectar", Json::object(), true, nullptr},
  };
  for (const auto& c : casos) {
    auto r = b.llamar(c.nombre, c.args);
    ASSERT_TRUE(r.contestacion) << c.nombre;
    EXPECT_EQ(r.respuestas, 1) << c.nombre;
    EXPECT_EQ(r.contestacion->exito, c.exito) << c.nombre << " " << c.args.dump();
    EXPECT_EQ(r.contestacion->valor, c.valor) << c.nombre << " " << c.args.dump();
    EXPECT_FALSE(r.en_el_pool) << c.nombre;
  }
}

TEST(Entrada, LecturaDelRegistro) {
  using app::EntradaPagina;
  namespace e = app::entrada;
  struct Caso {
    Json valor;
    std::optional<EntradaPagina> bien;
    const char* error;
  } casos[] = {
      {{{"tipo", "raton"}, {"x", 0.25}, {"y", 1}}, EntradaPagina(e::Raton{0.25f, 1.0f}), nullptr},
      {{{"tipo", "boton"}, {"boton", 2}, {"presionado", true}, {"extra", "x"}}, EntradaPagina(e::Boton{2, true}),
       nullptr},
      {{{"tipo", "boton"}, {"boton", 255}, {"presionado", false}}, EntradaPagina(e::Boton{255, false}), nullptr},
      {{{"tipo", "boton"}, {"boton", 300}, {"presionado", true}}, std::nullopt, "invalid value: integer `300`, expected u8"},
      {{{"tipo", "boton"}, {"boton", -1}, {"presionado", true}}, std::nullopt, "invalid value: integer `-1`, expected u8"},
      {{{"tipo", "rueda"}, {"dx", -32768}, {"dy", 32767}}, EntradaPagina(e::Rueda{-32768, 32767}), nullptr},
      {{{"tipo", "rueda"}, {"dx", 32768}, {"dy", 0}}, std::nullopt, "invalid value: integer `32768`, expected i16"},
      {{{"tipo", "rueda"}, {"dx", 1.5}, {"dy", 0}}, std::nullopt,
       "invalid type: number `1.5`, expected struct variant Entrada::Rueda"},
      {{{"tipo", "tecla"}, {"codigo", "KeyA"}, {"presionado", true}}, EntradaPagina(e::Tecla{"KeyA", true}), nullptr},
      {{{"tipo", "tecla"}, {"codigo", "KeyA"}}, std::nullopt, "missing field `presionado`"},
      {{{"tipo", "salto"}}, std::nullopt, "unknown variant `salto`, expected one of `raton`, `boton`, `rueda`, `tecla`"},
      {{{"x", 1}}, std::nullopt, "missing field `tipo`"},
      {"raton", std::nullopt,
       "invalid type: string \"raton\", expected one of struct variant Entrada::Raton, struct variant "
       "Entrada::Boton, struct variant Entrada::Rueda, struct variant Entrada::Tecla"},
      {{{"tipo", "raton"}, {"x", "1"}, {"y", 0}}, std::nullopt,
       "invalid type: string \"1\", expected struct variant Entrada::Raton"},
      {{{"tipo", "boton"}, {"boton", 1}, {"presionado", 1}}, std::nullopt,
       "invalid type: number `1`, expected struct variant Entrada::Boton"},
      {{{"tipo", "tecla"}, {"codigo", nullptr}, {"presionado", true}}, std::nullopt,
       "invalid type: null, expected struct variant Entrada::Tecla"},
  };
  for (const auto& c : casos) {
    auto r = app::leer_entrada(c.valor);
    if (c.bien) {
      ASSERT_TRUE(std::holds_alternative<EntradaPagina>(r)) << c.valor.dump() << ": " << std::get<std::string>(r);
      EXPECT_TRUE(std::get<EntradaPagina>(r) == *c.bien) << c.valor.dump();
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.valor.dump();
      EXPECT_EQ(std::get<std::string>(r), c.error);
    }
  }
}

TEST(AbrirPagina, DireccionesPermitidas) {
  const std::optional<std::string> con = "vurno.example", sin = std::nullopt, puerto = "10.0.0.1:9000";
  struct Caso {
    const char* pagina;
    std::optional<std::string> servidor;
    std::optional<std::string> direccion;
  } casos[] = {
      {"ayuda", sin, "https://ayuda.brelmit.com/ayuda"},
      {"ayuda/ayudar#tus-conexiones", sin, "https://ayuda.brelmit.com/ayuda/ayudar#tus-conexiones"},
      {"ayuda/ayudar#en-la-sesion", con, "https://ayuda.brelmit.com/ayuda/ayudar#en-la-sesion"},
      {"Ayuda", con, std::nullopt},
      {"ayuda/", con, std::nullopt},
      {"ayuda#", con, std::nullopt},
      {"ayuda/../x", con, std::nullopt},
      {"ayuda/a b", con, std::nullopt},
      {"ayuda/a#b#c", con, std::nullopt},
      {"cuenta", sin, std::nullopt},
      {"cuenta", puerto, std::nullopt},
      {"cuenta", con, "https://vurno.example/cuenta"},
      {"cuenta/seguridad", con, "https://vurno.example/cuenta/seguridad"},
      {"terminos", con, "https://vurno.example/terminos"},
      {"cuenta#x", con, std::nullopt},
      {"cuenta/otra", con, std::nullopt},
      {"https://otro.example", con, std::nullopt},
      {"cuenta", "wss://vurno.example/", "https://vurno.example/cuenta"},
      // A stored server text that holds more than a host opens nothing.
      {"cuenta", "evil.example/987654321-123456", std::nullopt},
      {"cuenta/clave", "wss://evil.example/x", std::nullopt},
      {"cuenta", "yo@evil.example", std::nullopt},
      {"privacidad", "evil.example?", std::nullopt},
      {"terminos", "evil.example#", std::nullopt},
      {"ayuda", "evil.example/x", "https://ayuda.brelmit.com/ayuda"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(app::direccion_de_pagina(c.pagina, c.servidor), c.direccion) << c.pagina << " " << c.servidor.value_or("");
}

TEST(MostrarArchivo, SoloCarpetasLocalesQueExisten) {
  prueba::CarpetaTemporal c;
  auto sub = c.ruta() / "sub";
  std::filesystem::create_directories(sub);
  prueba::escribir_archivo(sub / "a.txt", "x");
  const std::string recibidos = (c.ruta() / "Brelm Vurno").string();  // not made yet
  struct Caso {
    std::optional<std::string> ruta;
    std::optional<std::string> carpeta;
  } casos[] = {
      {(sub / "a.txt").string(), sub.string()},
      {sub.string(), sub.string()},
      {std::nullopt, c.ruta().string()},  // the received-files folder's parent
      {(sub / "falta" / "b.txt").string(), std::nullopt},
      {"relativa/a.txt", std::nullopt},
      {"https://ejemplo.example/x", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& k : casos) EXPECT_EQ(app::carpeta_a_mostrar(k.ruta, recibidos), k.carpeta) << k.ruta.value_or("null");
}

// The opener on PATH: one that writes down its arguments, one that fails,
// none at all. A page that is not allowed starts nothing and answers null.
TEST(AbrirPagina, AbreConXdgOpenSinShellYDiceSiFalla) {
  Banco b;
  auto bin = b.carpeta.ruta() / "bin";
  std::filesystem::create_directories(bin);
  auto salida = b.carpeta.ruta() / "abierto";
  const std::string anota = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + salida.string() + "'\n";
  const char* antes = getenv("PATH");
  const std::string path_anterior = antes ? antes : "";
  struct Caso {
    const char* programa;  // none: no xdg-open on PATH
    const char* pagina;
    Json error;  // null: answered null
  } casos[] = {
      {anota.c_str(), "ayuda/ayudar#en-la-sesion", nullptr},
      {anota.c_str(), "Ayuda", nullptr},
      {"#!/bin/sh\nexit 4\n", "ayuda", "El escritorio no pudo abrir la página."},
      {nullptr, "ayuda", "No se puede abrir la página: falta xdg-open en este equipo."},
      {nullptr, "Ayuda", nullptr},
  };
  for (const auto& c : casos) {
    std::filesystem::remove(bin / "xdg-open");
    if (c.programa) {
      std::ofstream(bin / "xdg-open") << c.programa;
      std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    }
    setenv("PATH", bin.c_str(), 1);
    auto r = b.llamar("abrir_pagina", {{"pagina", c.pagina}});
    setenv("PATH", path_anterior.c_str(), 1);
    ASSERT_TRUE(r.contestacion) << c.pagina;
    EXPECT_EQ(r.contestacion->exito, c.error.is_null()) << c.pagina;
    EXPECT_EQ(r.contestacion->valor, c.error) << c.pagina;
  }
  std::ifstream f(salida);
  std::string t((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(t, "1|https://ayuda.brelmit.com/ayuda/ayudar#en-la-sesion|");
}

}  // namespace
