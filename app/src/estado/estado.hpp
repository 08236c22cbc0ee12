#pragma once
// The shell's one state object: the settings, the access code, the passes,
// the work period, the host service, the viewer session, the file drops and
// the start flags. Each mutable part sits behind its own lock.
//
// Lock order: `cerrojo_modos` (mode commands) before the slot
// `servicio_anfitrion`; `cerrojo_guardar` (one settings save) before
// `servidor`, `cuenta`, `desatendido`, `empresa`, and never taken with the
// slot held, since a stop holding the slot joins threads that save. Every
// other field lock is held for one read or update only.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "anfitrion/codigo.hpp"
#include "anfitrion/identidad.hpp"
#include "anfitrion/servicio.hpp"
#include "estado/registros.hpp"
#include "visor/sesion.hpp"

namespace app {

// The technician work period; memory only.
struct Turno {
  std::string token;  // sent as X-Turno
  std::string correo;
  std::string rol;      // empty when the service gives none
  std::string empresa;  // the company's name as the service gives it
  std::uint64_t vence = 0;  // Unix seconds; 0 when the service gives none
  std::optional<Pase> pase;  // the cached technician pass

  bool operator==(const Turno&) const = default;
};

// One set of files dropped on the window.
struct Soltado {
  std::vector<std::filesystem::path> rutas;  // in the order the window gave them
  std::chrono::steady_clock::time_point momento;

  bool operator==(const Soltado&) const = default;
};

inline constexpr std::size_t MAX_SOLTADOS = 8;

// A value and the lock that guards it.
template <class T>
struct Guardado {
  mutable std::mutex cerrojo;
  T valor{};

  Guardado() = default;
  explicit Guardado(T v) : valor(std::move(v)) {}

  T copia() const {
    std::lock_guard candado(cerrojo);
    return valor;
  }
  void poner(T v) {
    std::lock_guard candado(cerrojo);
    valor = std::move(v);
  }
};

// A running host service and the stop of its account requests and keyring
// calls, raised before the service's own stop joins its threads, so a stalled
// request never holds a stop.
struct ServicioEnMarcha {
  explicit ServicioEnMarcha(nucleo::ServicioAnfitrion s, std::stop_source p = {})
      : servicio(std::move(s)), parada(std::move(p)) {}
  ServicioEnMarcha(ServicioEnMarcha&&) = default;
  ServicioEnMarcha& operator=(ServicioEnMarcha&&) = default;
  ~ServicioEnMarcha() { parada.request_stop(); }

  nucleo::ServicioAnfitrion servicio;  // dropping it stops and joins
  std::stop_source parada;
};

// What the settings file gave (or fresh values put in its place).
struct AjustesLeidos {
  nucleo::Identidad identidad;
  std::string servidor;
  std::optional<Cuenta> cuenta;
  bool desatendido = false;
  std::optional<Empresa> empresa;

  bool operator==(const AjustesLeidos&) const = default;
};

struct Estado {
  Estado(std::filesystem::path ruta, std::shared_ptr<nucleo::CodigoCompartido> codigo_, AjustesLeidos ajustes,
         bool al_iniciar_, bool compartir_al_abrir_);
  Estado(const Estado&) = delete;
  Estado& operator=(const Estado&) = delete;
  // Stops a running service first: its threads read the fields below.
  ~Estado();

  const std::filesystem::path ruta_ajustes;
  const std::shared_ptr<nucleo::CodigoCompartido> codigo;  // shared with the host core
  const nucleo::Identidad identidad;
  Guardado<std::string> servidor;  // as last saved, not trimmed; empty = none
  Guardado<std::optional<ServicioEnMarcha>> servicio_anfitrion;  // the slot
  Guardado<std::unique_ptr<nucleo::Visor>> sesion_visor;
  Guardado<std::optional<Cuenta>> cuenta;
  Guardado<std::optional<Pase>> pase_cuenta;
  Guardado<bool> desatendido;
  Guardado<std::optional<Empresa>> empresa;
  Guardado<std::optional<Pase>> pase_equipo;
  Guardado<std::optional<Turno>> turno_actual;
  Guardado<std::deque<Soltado>> soltados;  // oldest first, at most MAX_SOLTADOS
  const bool al_iniciar;
  const bool compartir_al_abrir;

  // Enrolment, unattended access and log-out take it for their whole run so
  // they never interleave; service threads never take it.
  std::mutex cerrojo_modos;
  // Held from the copy of the settings to the rename of the file, so two
  // saves never leave the older values on disk.
  std::mutex cerrojo_guardar;
  // Orders a new enrolment's stored credential against a refused device
  // pass clearing the enrolment: the clearing checks the credential under it.
  std::mutex cerrojo_credencial;
};

// Copies the five settings and writes "ajustes.json"; failures are silent.
// Call it holding none of the four settings locks.
void guardar_ajustes(Estado& estado);

// Stores the account and saves, only when it differs from the one held.
void cambiar_cuenta(Estado& estado, std::optional<Cuenta> cuenta);

// The server text trimmed; none when that leaves nothing.
std::optional<std::string> servidor_configurado(const Estado& estado);

// The account service's base for the configured server, when it has one.
std::optional<std::string> base_cuentas(const Estado& estado);

}  // namespace app
