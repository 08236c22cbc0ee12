#pragma once
// What file transfer reports: the viewer's file events and the host's
// file events.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace nucleo {

namespace archivo {
struct Avance {
  std::uint64_t hecho = 0, total = 0;
  bool operator==(const Avance&) const = default;
};
struct Listo {
  std::optional<std::filesystem::path> ruta;  // none for a file sent to the host
  bool operator==(const Listo&) const = default;
};
struct Fallo {
  std::string texto;
  bool operator==(const Fallo&) const = default;
};
}  // namespace archivo

// Front-end words "avance", "listo", "fallo".
using EstadoArchivo = std::variant<archivo::Avance, archivo::Listo, archivo::Fallo>;

struct EventoArchivo {
  std::uint32_t id = 0;
  std::string nombre;
  bool haciaAlla = false;  // from the viewer to the host
  EstadoArchivo estado;
  bool operator==(const EventoArchivo&) const = default;
};

// The viewer's file events; may be called from any thread.
using AvisoArchivo = std::function<void(EventoArchivo)>;

inline void avisar_archivo(const AvisoArchivo& aviso, std::uint32_t id, std::string nombre, bool haciaAlla,
                           EstadoArchivo estado) {
  if (aviso) aviso(EventoArchivo{id, std::move(nombre), haciaAlla, std::move(estado)});
}

// The host's file events, with the viewer's label.
struct ArchivoRecibido {
  std::string visor, nombre;
  std::filesystem::path ruta;
  bool operator==(const ArchivoRecibido&) const = default;
};
struct ArchivoLlevado {
  std::string visor, nombre;
  bool operator==(const ArchivoLlevado&) const = default;
};
using SucesoArchivo = std::variant<ArchivoRecibido, ArchivoLlevado>;
using AvisoAnfitrionArchivos = std::function<void(SucesoArchivo)>;

}  // namespace nucleo
