#pragma once
// The step reply of the log-in commands: logged in, or what the page must
// ask the user for before sending the request again.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "cuenta/error.hpp"
#include "estado/registros.hpp"

namespace app {

enum class TipoPaso { Listo, Terminos, Factor, ActivarFactor };

struct PasoCuenta {
  TipoPaso paso = TipoPaso::Listo;
  std::optional<Cuenta> cuenta;  // Listo
  std::string mensaje;           // Factor, ActivarFactor

  bool operator==(const PasoCuenta&) const = default;
};

// `paso` first: "listo" + `cuenta`, "terminos" alone, "factor" or
// "activarFactor" + `mensaje`.
nlohmann::ordered_json paso_cuenta_json(const PasoCuenta& paso);

// The three step kinds become steps; every other error its sentence.
tl::expected<PasoCuenta, std::string> paso_o_error_cuenta(const ErrorCuenta& error);

}  // namespace app
