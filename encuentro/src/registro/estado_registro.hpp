#pragma once
// The rendezvous link state the host shows, and its publication without
// repeats.
#include <functional>
#include <optional>
#include <string>

#include "anfitrion/suceso.hpp"

namespace encuentro {

struct EstadoRegistro {
  using Tipo = nucleo::EstadoEnlace;  // the host core's word for the same link
  Tipo tipo = Tipo::Conectando;
  std::string texto;  // SinConexion and Rechazado

  static EstadoRegistro conectando() { return {Tipo::Conectando, {}}; }
  static EstadoRegistro en_linea() { return {Tipo::EnLinea, {}}; }
  static EstadoRegistro sin_conexion(std::string t) { return {Tipo::SinConexion, std::move(t)}; }
  static EstadoRegistro rechazado(std::string t) { return {Tipo::Rechazado, std::move(t)}; }

  bool operator==(const EstadoRegistro&) const = default;
};

// The host event that carries a state.
nucleo::suceso::Servidor suceso_de_registro(const EstadoRegistro& estado);

// The host's event sink and the last state that went to it.
struct AvisoRegistro {
  std::function<void(const EstadoRegistro&)> aviso;
  std::optional<EstadoRegistro> ultimo;
};

// Drops a state that repeats the last one; a new text is no repeat.
void publicar_estado_registro(AvisoRegistro& aviso, EstadoRegistro estado);

}  // namespace encuentro
