#include "cuenta/peticiones.hpp"

namespace app {

using nlohmann::json;

std::string texto_cuerpo(const json& cuerpo) {
  return cuerpo.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
}

ResultadoCuenta enviar_peticion_cuenta(TransporteCuenta& transporte, const PeticionCuenta& peticion,
                                       std::stop_token parada) {
  if ((peticion.credencial && !cabecera_segura(peticion.credencial->texto())) ||
      (peticion.turno && !cabecera_segura(peticion.turno->texto())))
    return tl::unexpected(ErrorCuenta{TipoErrorCuenta::Inalcanzable, {}});
  ResultadoHttp http = transporte.enviar(peticion, std::move(parada));
  ResultadoCuenta r = leer_respuesta_cuenta(http);
  // Replies carry credentials and secrets: the raw text goes wiped.
  if (http && http->cuerpo) nucleo::borrar_texto(*http->cuerpo);
  return r;
}

void borrar_texto_json(json& objeto, const char* clave) {
  if (!objeto.is_object()) return;
  auto it = objeto.find(clave);
  if (it != objeto.end() && it->is_string()) nucleo::borrar_texto(it->get_ref<std::string&>());
}

ResultadoCuenta enviar_json_cuenta(TransporteCuenta& transporte, std::string url,
                                   const std::optional<Secreto>& credencial, const json& cuerpo,
                                   std::stop_token parada) {
  PeticionCuenta p{Metodo::Post, std::move(url), true, credencial, std::nullopt, texto_cuerpo(cuerpo)};
  return enviar_peticion_cuenta(transporte, p, std::move(parada));
}

ResultadoCuenta enviar_con_turno(TransporteCuenta& transporte, std::string url, const Secreto& credencial,
                                 const Secreto& token, const json& cuerpo, std::stop_token parada) {
  PeticionCuenta p{Metodo::Post, std::move(url), true, credencial, token, texto_cuerpo(cuerpo)};
  return enviar_peticion_cuenta(transporte, p, std::move(parada));
}

ResultadoCuenta obtener_json_cuenta(TransporteCuenta& transporte, std::string url, const Secreto& credencial,
                                    const std::optional<Secreto>& token, std::stop_token parada) {
  PeticionCuenta p{Metodo::Get, std::move(url), true, credencial, token, std::nullopt};
  return enviar_peticion_cuenta(transporte, p, std::move(parada));
}

ResultadoCuenta parchear_json_cuenta(TransporteCuenta& transporte, std::string url, const Secreto& credencial,
                                     const json& cuerpo, std::stop_token parada) {
  PeticionCuenta p{Metodo::Patch, std::move(url), true, credencial, std::nullopt, texto_cuerpo(cuerpo)};
  return enviar_peticion_cuenta(transporte, p, std::move(parada));
}

ResultadoCuenta borrar_en_cuenta(TransporteCuenta& transporte, std::string url, const Secreto& credencial,
                                 const std::optional<Secreto>& token, bool aceptar_json, std::stop_token parada) {
  PeticionCuenta p{Metodo::Delete, std::move(url), aceptar_json, credencial, token, std::nullopt};
  return enviar_peticion_cuenta(transporte, p, std::move(parada));
}

}  // namespace app
