#pragma once
// The account service's requests: how each method is sent and its reply
// mapped. Blocking; run from command tasks and service threads only.
//
//   POST   JSON body, Accept, Authorization when there is a credential
//   POST   with X-Turno for a technician's work period
//   GET    Accept, Authorization, X-Turno for technician requests
//   PATCH  JSON body, Accept, Authorization
//   DELETE Accept, Authorization, X-Turno ("/turno"); Authorization only ("/desatendido")
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "cuenta/error.hpp"
#include "cuenta/secreto.hpp"
#include "cuenta/transporte.hpp"

namespace app {

using ResultadoCuenta = tl::expected<nlohmann::json, ErrorCuenta>;

// Pretty-printed by two, keys in byte order (the object's own order),
// "{}" for the empty object, invalid UTF-8 replaced.
std::string texto_cuerpo(const nlohmann::json& cuerpo);

// Sends one request; a credential or token that could split the headers
// is never sent.
ResultadoCuenta enviar_peticion_cuenta(TransporteCuenta& transporte, const PeticionCuenta& peticion,
                                       std::stop_token parada = {});

// Wipes a text member of a request or reply that held a secret.
void borrar_texto_json(nlohmann::json& objeto, const char* clave);

ResultadoCuenta enviar_json_cuenta(TransporteCuenta& transporte, std::string url,
                                   const std::optional<Secreto>& credencial, const nlohmann::json& cuerpo,
                                   std::stop_token parada = {});
ResultadoCuenta enviar_con_turno(TransporteCuenta& transporte, std::string url, const Secreto& credencial,
                                 const Secreto& token, const nlohmann::json& cuerpo, std::stop_token parada = {});
ResultadoCuenta obtener_json_cuenta(TransporteCuenta& transporte, std::string url, const Secreto& credencial,
                                    const std::optional<Secreto>& token, std::stop_token parada = {});
ResultadoCuenta parchear_json_cuenta(TransporteCuenta& transporte, std::string url, const Secreto& credencial,
                                     const nlohmann::json& cuerpo, std::stop_token parada = {});
// `aceptar_json` false for "/desatendido", which sends only Authorization.
ResultadoCuenta borrar_en_cuenta(TransporteCuenta& transporte, std::string url, const Secreto& credencial,
                                 const std::optional<Secreto>& token, bool aceptar_json,
                                 std::stop_token parada = {});

}  // namespace app
