#pragma once
// Host events towards the shell, which turns each into one page event.
#include <functional>
#include <string>
#include <variant>

#include "protocolo/mensaje.hpp"

namespace nucleo {

// The rendezvous link, as the registration thread reports it.
enum class EstadoEnlace { Conectando, EnLinea, SinConexion, Rechazado };

namespace suceso {
#define VURNO_IGUAL(T) bool operator==(const T&) const = default
struct Conectado { std::string visor, direccion; VURNO_IGUAL(Conectado); };
struct Desconectado { std::string visor, motivo; VURNO_IGUAL(Desconectado); };
struct Rechazado { std::string direccion, motivo; VURNO_IGUAL(Rechazado); };
struct CodigoNuevo { std::string codigo; VURNO_IGUAL(CodigoNuevo); };
struct Servidor { EstadoEnlace estado = EstadoEnlace::Conectando; std::string detalle; VURNO_IGUAL(Servidor); };
struct ArchivoRecibido { std::string visor, nombre, ruta; VURNO_IGUAL(ArchivoRecibido); };
struct ArchivoLlevado { std::string visor, nombre; VURNO_IGUAL(ArchivoLlevado); };
struct Bloqueo { MotivoBloqueo motivo = MotivoBloqueo::Ninguno; VURNO_IGUAL(Bloqueo); };
#undef VURNO_IGUAL
}  // namespace suceso

using SucesoAnfitrion = std::variant<suceso::Conectado, suceso::Desconectado, suceso::Rechazado, suceso::CodigoNuevo,
                                     suceso::Servidor, suceso::ArchivoRecibido, suceso::ArchivoLlevado,
                                     suceso::Bloqueo>;

// The event sink. It is called from host threads, never under a core lock.
using AvisoAnfitrion = std::function<void(const SucesoAnfitrion&)>;

}  // namespace nucleo
