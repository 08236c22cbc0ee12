#include "cuenta/paso.hpp"

#include "estado/ajustes.hpp"

namespace app {

nlohmann::ordered_json paso_cuenta_json(const PasoCuenta& paso) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  switch (paso.paso) {
    case TipoPaso::Listo: {
      j["paso"] = "listo";
      j["cuenta"] = paso.cuenta ? json_cuenta(*paso.cuenta) : nlohmann::ordered_json(nullptr);
      break;
    }
    case TipoPaso::Terminos:
      j["paso"] = "terminos";
      break;
    case TipoPaso::Factor:
      j["paso"] = "factor";
      j["mensaje"] = paso.mensaje;
      break;
    case TipoPaso::ActivarFactor:
      j["paso"] = "activarFactor";
      j["mensaje"] = paso.mensaje;
      break;
  }
  return j;
}

tl::expected<PasoCuenta, std::string> paso_o_error_cuenta(const ErrorCuenta& error) {
  switch (error.tipo) {
    case TipoErrorCuenta::FaltanTerminos:
      return PasoCuenta{TipoPaso::Terminos, std::nullopt, {}};
    case TipoErrorCuenta::FaltaFactor:
      return PasoCuenta{TipoPaso::Factor, std::nullopt, error.texto};
    case TipoErrorCuenta::ActivarFactor:
      return PasoCuenta{TipoPaso::ActivarFactor, std::nullopt, error.texto};
    default:
      return tl::unexpected(frase_de_error_cuenta(error));
  }
}

}  // namespace app
