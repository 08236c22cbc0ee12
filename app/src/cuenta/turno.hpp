#pragma once
// A technician's work period on a machine enrolled in a company, and the
// lists of the machines one can reach: the company's during a period, the
// account's own otherwise.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "cuenta/entorno.hpp"
#include "cuenta/error.hpp"
#include "cuenta/paso.hpp"
#include "cuenta/secreto.hpp"
#include "estado/equipo.hpp"

namespace app {

inline constexpr std::string_view kEventoTurnoCerrado = "turno-cerrado";
inline constexpr std::string_view kSinEmpresa = "Este equipo no es de ninguna empresa.";
inline constexpr std::string_view kFueraDeEmpresa =
    "Este equipo ya no es de la empresa: únelo de nuevo con un código de su consola.";
inline constexpr std::string_view kIdInexistente = "Ese ID no existe.";
inline constexpr std::string_view kPrimeroEntra = "Primero entra a tu cuenta.";

bool es_de_empresa(const Estado& estado);

struct CredencialesTurno {
  std::string base;
  Secreto credencial;  // the device's
  Secreto token;       // the period's
};
// None without an open period, without accounts, or without the device
// credential in the keyring.
std::optional<CredencialesTurno> credenciales_turno(EntornoCuenta& e);

// After `SesionVencida` or `TurnoCerrado` on a technician request, forgets
// the period, but only when it is still the one whose token was sent.
void olvidar_turno_si_rechazado(Estado& estado, TipoErrorCuenta tipo, const Secreto& token_enviado);

// The new period (already stored), a step the page must answer, or a sentence.
using ResultadoTurno = std::variant<Turno, PasoCuenta, std::string>;
ResultadoTurno solicitar_turno(EntornoCuenta& e, std::string_view correo, std::string_view clave,
                               const std::optional<std::string>& factor);

// `PasoTurno` as JSON ("listo" + `equipo`, "factor"/"activarFactor" +
// `mensaje`) or the sentence.
tl::expected<std::string, std::string> abrir_turno(EntornoCuenta& e, std::string correo, std::string clave,
                                                   std::optional<std::string> factor);
// Never fails: the service is told when it can be, the period is forgotten.
EstadoEquipo cerrar_turno(EntornoCuenta& e);

struct EquipoPropio {
  std::string id;  // "123 456 789"
  std::string nombre;
  std::string sistema;
  bool recordada = false;  // a password for it is in the keyring
  std::optional<std::string> grupo;

  bool operator==(const EquipoPropio&) const = default;
};
nlohmann::ordered_json equipos_propios_json(const std::vector<EquipoPropio>& equipos);

// The company's machines during a work period, else the account's; this
// machine left out.
tl::expected<std::vector<EquipoPropio>, std::string> equipos_propios(EntornoCuenta& e);
// The name the service stored (or the one sent).
tl::expected<std::string, std::string> renombrar_propio(EntornoCuenta& e, std::string_view id,
                                                        std::string_view nombre);

}  // namespace app
