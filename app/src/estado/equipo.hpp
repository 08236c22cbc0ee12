#pragma once
// This machine as the home screen shows it: `EstadoEquipo`, built fresh
// from `Estado` and the system on every request.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "directa/candidatos.hpp"
#include "estado/estado.hpp"
#include "estado/registros.hpp"

namespace app {

// The open work period as the page sees it (no token, no pass).
struct Tecnico {
  std::string correo;
  std::string rol;
  std::string empresa;
  std::uint64_t vence = 0;

  bool operator==(const Tecnico&) const = default;
};

// The 18 keys, in the order they are written.
struct EstadoEquipo {
  std::string nombre;
  std::string id;  // grouped in threes
  std::vector<std::string> direcciones;
  std::uint16_t puerto = nucleo::PUERTO_RED_LOCAL;
  std::string codigo;
  std::string servidor;  // as stored, not trimmed
  bool compartiendo = false;
  bool por_servicio = false;
  bool siempre = false;
  std::string sistema = "linux";
  std::optional<Cuenta> cuenta;  // none whenever `empresa` is held
  bool con_cuentas = false;
  bool desatendido = false;
  std::optional<Empresa> empresa;
  std::optional<Tecnico> tecnico;
  bool al_iniciar = false;
  bool administrador = false;
  bool compartir_al_abrir = false;

  bool operator==(const EstadoEquipo&) const = default;
};

// Takes each lock of `Estado` on its own, the slot's included: it waits
// while a stop or start holds the slot.
EstadoEquipo estado_equipo(const Estado& estado);
// For a caller that already holds the slot lock and knows whether a
// service runs: the slot is not locked again.
EstadoEquipo estado_equipo(const Estado& estado, bool compartiendo);

nlohmann::ordered_json json_estado_equipo(const EstadoEquipo& equipo);
// Compact, keys in order.
std::string escribir_estado_equipo(const EstadoEquipo& equipo);

// IPv4 only, without 127/8 and 169.254/16, whatever the interface; sorted
// as texts, without repeats.
std::vector<std::string> filtrar_direcciones(std::span<const encuentro::directa::EntradaInterfaz> entradas);
// This machine's addresses by that rule; empty when the listing fails.
std::vector<std::string> direcciones_equipo();

}  // namespace app
