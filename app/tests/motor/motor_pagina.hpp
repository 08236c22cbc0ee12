#pragma once
// The real web engine (WebKitGTK) for the page's scripts, outside the
// program's window: one page load in a web context and web process of its
// own, under a secure scheme of the rig's. "/js/..." comes from the page's
// sources, other files from `carpeta`, "/datos/<name>" from memory. The page
// answers once through the script message handler "prueba".
#include <sys/types.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "comandos/llamada.hpp"

namespace app {
class Puente;
}

namespace prueba {

struct PaginaMotor {
  std::string ui;       // app/ui
  std::string carpeta;  // where the page and its own script are
  std::string pagina;   // for example "motor.html"
  // With a command handler, the page also gets the window's own bridge
  // (./js/puente.js, channels, "/canal/<n>"); the handler receives the
  // bridge so it can find the page's channels.
  std::function<bool(app::Llamada&, app::Puente&)> comando;
  // Runs after the page answered, while the bridge still exists: the place
  // to join threads that hold its channels.
  std::function<void()> antes_de_cerrar;
  // With the bridge: whether the web process loads the channel's extension
  // (without it, binary channels go through the page's fetches).
  bool extension = true;
  // The bridge's bound on each JSON channel, in bytes (0: the program's).
  std::size_t json_en_camino = 0;
};

// Needs GTK initialised on a display. The case goes to the page as the
// URL fragment; a page that does not answer within `plazo_s` gives
// {"excepcion": ...}. With the bridge, the answer also holds
// "pedidosCanal": how many times the page fetched "/canal/<n>".
nlohmann::json correr_en_motor(const PaginaMotor& pagina, const nlohmann::json& caso,
                               const std::map<std::string, std::string>& datos, unsigned plazo_s = 60);

// CPU seconds used so far by this process's children and their children
// (the engine's web and network processes), leaving out `excluir` and what
// it started (the X server, say).
double cpu_de_descendientes(pid_t excluir = 0);

}  // namespace prueba
