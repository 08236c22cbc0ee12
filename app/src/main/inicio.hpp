#pragma once
// The program's entry and its set-up step.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "contexto/contexto.hpp"
#include "directa/tarea.hpp"
#include "estado/estado.hpp"

typedef struct _GtkApplication GtkApplication;

namespace app {

// The start flags, each set by one whole argument anywhere in the list.
struct Banderas {
  bool al_iniciar = false;          // "--al-iniciar"
  bool compartir_al_abrir = false;  // "--compartir"
  bool automatizacion = false;      // "--automation", honoured only in test builds
  // Test builds only, for the rigs that give the program a STUN server of
  // their own: "--stun=<host:puerto>" (repeatable).
  std::vector<std::string> stun;
};

// Main's walk: stops at the first "--tras" and takes the argument after
// it, which has no effect (given back for the record).
std::optional<std::string> argumento_tras(const std::vector<std::string>& argumentos);
Banderas leer_banderas(const std::vector<std::string>& argumentos);

// The direct path's settings for this run: the built-in STUN servers, or in
// a test build exactly those of "--stun" (none without it), so no test run
// ever asks the public ones.
encuentro::directa::TiemposDirecta tiempos_directa(const Banderas& banderas);

// Runs `construir` on a thread of its own with an 8 MiB stack and waits for
// it; nothing when the thread cannot be started.
std::optional<tl::expected<Contexto, std::string>> contexto_en_hilo(
    const std::function<tl::expected<Contexto, std::string>()>& construir);

// A fresh device identity: the ID 100000000 plus a uniform draw from
// [0, 900000000), and 32 bytes, all from the secure generator.
nucleo::Identidad identidad_fresca();

// Set-up's first steps: the settings at "<carpeta>/ajustes.json" read, or
// replaced whole and written at once; a new access code; the flags of the
// whole argument list; the state built from them.
std::unique_ptr<Estado> preparar_estado(const std::filesystem::path& carpeta,
                                        const std::vector<std::string>& argumentos);

// Set-up on the main thread once the loop is ready: settings, access code,
// flags, the managed state (registered once), then the window.
tl::expected<void, std::string> preparar_aplicacion(GtkApplication* aplicacion);

// The process's main; returns the exit status when the loop has ended.
int iniciar_programa(int argc, char** argv);

}  // namespace app
