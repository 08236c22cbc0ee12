#include "cuenta/error.hpp"

namespace app {

using nlohmann::json;

namespace {

// Only the JSON values true and false count; a missing key or any other
// value matches neither.
bool es(const json& cuerpo, const char* clave, bool valor) {
  if (!cuerpo.is_object()) return false;
  auto it = cuerpo.find(clave);
  return it != cuerpo.end() && it->is_boolean() && it->get<bool>() == valor;
}

std::optional<std::string> mensaje(const json& cuerpo) {
  if (!cuerpo.is_object()) return std::nullopt;
  auto it = cuerpo.find("message");
  if (it == cuerpo.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ErrorCuenta con_texto(TipoErrorCuenta tipo, const json& cuerpo, std::string_view fija) {
  return {tipo, mensaje(cuerpo).value_or(std::string(fija))};
}

}  // namespace

std::string frase_de_error_cuenta(const ErrorCuenta& error) {
  switch (error.tipo) {
    case TipoErrorCuenta::Inalcanzable:
      return std::string(kFraseInalcanzable);
    case TipoErrorCuenta::SesionVencida:
      return "Tu sesión de Brelm Vurno venció: vuelve a entrar con tu correo y tu clave.";
    case TipoErrorCuenta::FaltanTerminos:
      return "Para crear tu cuenta, acepta los términos de uso y la política de privacidad.";
    case TipoErrorCuenta::TurnoCerrado:
    case TipoErrorCuenta::FaltaFactor:
    case TipoErrorCuenta::ActivarFactor:
    case TipoErrorCuenta::MensajeServidor:
      return error.texto;
  }
  return std::string(kFraseInalcanzable);
}

json leer_json(std::string_view texto) {
  // The parser keeps its own stack, so deep nesting cannot overflow ours.
  json valor = json::parse(texto.begin(), texto.end(), nullptr, /*allow_exceptions=*/false);
  if (valor.is_discarded()) return nullptr;
  return valor;
}

tl::expected<json, ErrorCuenta> leer_respuesta_cuenta(const ResultadoHttp& resultado) {
  if (!resultado) return tl::unexpected(resultado.error());
  const long estado = resultado->estado;
  json cuerpo = resultado->cuerpo ? leer_json(*resultado->cuerpo) : json(nullptr);
  if (estado >= 200 && estado <= 299) return cuerpo;
  if (estado == 401) return tl::unexpected(ErrorCuenta{TipoErrorCuenta::SesionVencida, {}});
  if (estado == 403) {
    if (es(cuerpo, "turno", false)) return tl::unexpected(con_texto(TipoErrorCuenta::TurnoCerrado, cuerpo, "Tu turno se cerró."));
    if (es(cuerpo, "activar_factor", true))
      return tl::unexpected(con_texto(TipoErrorCuenta::ActivarFactor, cuerpo,
                                      "Activa el segundo factor en «Mi cuenta» y vuelve a entrar."));
  }
  if (estado == 409) {
    if (es(cuerpo, "terminos", false)) return tl::unexpected(ErrorCuenta{TipoErrorCuenta::FaltanTerminos, {}});
    if (es(cuerpo, "factor", true))
      return tl::unexpected(
          con_texto(TipoErrorCuenta::FaltaFactor, cuerpo, "Escribe el código de tu app de autenticación."));
  }
  if (auto m = mensaje(cuerpo)) return tl::unexpected(ErrorCuenta{TipoErrorCuenta::MensajeServidor, std::move(*m)});
  return tl::unexpected(ErrorCuenta{TipoErrorCuenta::Inalcanzable, {}});
}

}  // namespace app
