// The account service's replies: a status and a body as the transport
// delivers them, turned into a result or an error and, for the log-in
// commands, a step or a sentence; then every record reader on the body.
// Mode byte: low four bits pick the status, bit 4 drops the body (read
// whole failed), bit 5 makes the request fail before any status.
#include <array>

#include "cuenta/error.hpp"
#include "cuenta/lectores.hpp"
#include "cuenta/paso.hpp"
#include "estado/ajustes.hpp"
#include "fuzz/objetivo.hpp"

using namespace app;
using nlohmann::json;
using prueba::fuzz::exigir;

namespace {

constexpr std::array<long, 16> ESTADOS = {200, 201, 204, 299, 199, 300, 400, 401, 403, 403, 404, 409, 409, 429, 500, 0};

bool es_paso(TipoErrorCuenta t) {
  return t == TipoErrorCuenta::FaltanTerminos || t == TipoErrorCuenta::FaltaFactor ||
         t == TipoErrorCuenta::ActivarFactor;
}

void resultado(const ResultadoHttp& http, const json& cuerpo) {
  auto r = leer_respuesta_cuenta(http);
  if (!http) {
    exigir(!r && r.error() == http.error());
  } else if (http->estado >= 200 && http->estado <= 299) {
    exigir(r.has_value() && *r == cuerpo);
    return;
  } else {
    exigir(!r);
    if (http->estado == 401) exigir(r.error().tipo == TipoErrorCuenta::SesionVencida);
    if (r.error().tipo == TipoErrorCuenta::TurnoCerrado || r.error().tipo == TipoErrorCuenta::ActivarFactor)
      exigir(http->estado == 403);
    if (r.error().tipo == TipoErrorCuenta::FaltanTerminos || r.error().tipo == TipoErrorCuenta::FaltaFactor)
      exigir(http->estado == 409);
    if (r.error().tipo == TipoErrorCuenta::MensajeServidor) exigir(r.error().texto == cuerpo["message"]);
  }
  auto paso = paso_o_error_cuenta(r.error());
  exigir(paso.has_value() == es_paso(r.error().tipo));
  if (paso) {
    exigir(!paso->cuenta.has_value());
    (void)volcar_json(paso_cuenta_json(*paso));
  } else {
    exigir(paso.error() == frase_de_error_cuenta(r.error()));
  }
}

// A record read from JSON is written and read again unchanged.
void cuenta_leida(const json& valor) {
  auto c = leer_cuenta_json(valor);
  if (!c) return;
  exigir(valor.is_object() && valor["correo"] == c->correo && valor["fundador"] == c->fundador);
  exigir(leer_cuenta_json(json::parse(escribir_cuenta(*c))) == c);
}

void empresa_leida(const json& valor) {
  auto e = leer_empresa_json(valor);
  if (!e) return;
  exigir(valor.is_object() && valor["nombre"] == e->nombre);
  exigir(leer_empresa_json(json::parse(escribir_empresa(*e))) == e);
}

void registros(const json& v) {
  cuenta_leida(v);
  empresa_leida(v);
  if (v.is_object()) {
    for (const char* clave : {"cuenta", "empresa", "tecnico"})
      if (auto it = v.find(clave); it != v.end()) cuenta_leida(*it), empresa_leida(*it);
  }
  if (auto acceso = leer_respuesta_acceso(v)) {
    exigir(acceso->credencial == v["credencial"].get<std::string>());
    exigir(leer_cuenta_json(v["cuenta"]) == acceso->cuenta);
  }
  if (auto vence = natural_json(v, "vence")) exigir(v["vence"].is_number_unsigned() && v["vence"] == *vence);

  auto equipos = leer_equipos_json(v);
  std::size_t k = 0;
  if (v.is_object() && v.contains("equipos") && v["equipos"].is_array()) {
    for (const auto& e : v["equipos"]) {
      if (auto uno = siguiente_equipo_json(e)) {
        exigir(k < equipos.size() && equipos[k] == *uno);
        exigir(e["id"] == uno->id && e["nombre"] == uno->nombre);
        ++k;
      }
    }
  }
  exigir(k == equipos.size());
}

}  // namespace

VURNO_FUZZ(cuenta, 65536) {
  if (n == 0) return;
  const std::uint8_t modo = datos[0];
  const std::string cuerpo_texto(prueba::fuzz::como_texto(datos + 1, n - 1));
  ResultadoHttp http = RespuestaHttp{ESTADOS[modo & 15], std::nullopt};
  if (!(modo & 16)) http->cuerpo = cuerpo_texto;
  if (modo & 32) http = tl::unexpected(ErrorCuenta{TipoErrorCuenta::Inalcanzable, {}});
  const json cuerpo = leer_json(cuerpo_texto);
  resultado(http, http && http->cuerpo ? cuerpo : json(nullptr));
  registros(cuerpo);
}
