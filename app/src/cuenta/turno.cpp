#include "cuenta/turno.hpp"

#include "cuenta/lectores.hpp"
#include "cuenta/peticiones.hpp"
#include "estado/ajustes.hpp"
#include "texto/espacios.hpp"
#include "lib/id_equipo.hpp"

namespace app {

using nlohmann::json;

bool es_de_empresa(const Estado& estado) { return estado.empresa.copia().has_value(); }

std::optional<CredencialesTurno> credenciales_turno(EntornoCuenta& e) {
  auto turno = e.estado.turno_actual.copia();
  if (!turno) return std::nullopt;
  Secreto token(std::move(turno->token));
  auto base = base_cuentas(e.estado);
  if (!base) return std::nullopt;
  auto credencial = llavero_leer_equipo(e.llavero, *base, e.parada);
  if (!credencial) return std::nullopt;
  return CredencialesTurno{std::move(*base), std::move(*credencial), std::move(token)};
}

void olvidar_turno_si_rechazado(Estado& estado, TipoErrorCuenta tipo, const Secreto& token_enviado) {
  if (tipo != TipoErrorCuenta::SesionVencida && tipo != TipoErrorCuenta::TurnoCerrado) return;
  std::lock_guard l(estado.turno_actual.cerrojo);
  auto& turno = estado.turno_actual.valor;
  if (turno && turno->token == token_enviado.texto()) turno.reset();
}

ResultadoTurno solicitar_turno(EntornoCuenta& e, std::string_view correo, std::string_view clave,
                               const std::optional<std::string>& factor) {
  auto base = base_cuentas(e.estado);
  if (!base) return std::string(kSinCuentas);
  auto credencial = llavero_leer_equipo(e.llavero, *base, e.parada);
  if (!credencial) return std::string(kSinEmpresa);
  json cuerpo = {{"clave", std::string(clave)},
                 {"correo", std::string(nucleo::recortar_espacios(correo))},
                 {"factor", factor ? json(*factor) : json(nullptr)}};
  PeticionCuenta p{Metodo::Post, *base + "/turno/abrir", true, std::move(*credencial), std::nullopt,
                   texto_cuerpo(cuerpo)};
  borrar_texto_json(cuerpo, "clave");
  auto r = enviar_peticion_cuenta(e.transporte, p, e.parada);
  nucleo::borrar_texto(*p.cuerpo);
  if (!r) {
    switch (r.error().tipo) {
      case TipoErrorCuenta::SesionVencida:
        // The service no longer knows this machine, not the technician.
        return std::string(kFueraDeEmpresa);
      case TipoErrorCuenta::FaltaFactor:
        return PasoCuenta{TipoPaso::Factor, std::nullopt, r.error().texto};
      case TipoErrorCuenta::ActivarFactor:
        return PasoCuenta{TipoPaso::ActivarFactor, std::nullopt, r.error().texto};
      default:
        return frase_de_error_cuenta(r.error());
    }
  }
  auto token = texto_json(*r, "token");
  const json* tecnico = r->is_object() && r->contains("tecnico") ? &(*r)["tecnico"] : nullptr;
  auto correo_t = tecnico ? texto_json(*tecnico, "correo") : std::nullopt;
  auto empresa = tecnico ? texto_json(*tecnico, "empresa") : std::nullopt;
  if (!token || !tecnico || !tecnico->is_object() || !correo_t || !empresa) return std::string(kFraseInalcanzable);
  Turno turno{std::move(*token), std::move(*correo_t), texto_json(*tecnico, "rol").value_or(""), std::move(*empresa),
              natural_json(*tecnico, "vence").value_or(0), std::nullopt};
  e.estado.turno_actual.poner(turno);
  return turno;
}

tl::expected<std::string, std::string> abrir_turno(EntornoCuenta& e, std::string correo, std::string clave,
                                                   std::optional<std::string> factor) {
  ResultadoTurno r = solicitar_turno(e, correo, clave, factor);
  nucleo::borrar_texto(clave);
  if (factor) nucleo::borrar_texto(*factor);
  if (auto* frase = std::get_if<std::string>(&r)) return tl::unexpected(std::move(*frase));
  if (auto* paso = std::get_if<PasoCuenta>(&r)) return volcar_json(paso_cuenta_json(*paso));
  nlohmann::ordered_json listo = nlohmann::ordered_json::object();
  listo["paso"] = "listo";
  listo["equipo"] = json_estado_equipo(estado_equipo(e.estado));
  return volcar_json(listo);
}

EstadoEquipo cerrar_turno(EntornoCuenta& e) {
  if (auto c = credenciales_turno(e)) {
    (void)borrar_en_cuenta(e.transporte, c->base + "/turno", c->credencial, c->token, true, e.parada);
  }
  e.estado.turno_actual.poner(std::nullopt);
  return estado_equipo(e.estado);
}

nlohmann::ordered_json equipos_propios_json(const std::vector<EquipoPropio>& equipos) {
  nlohmann::ordered_json lista = nlohmann::ordered_json::array();
  for (const auto& eq : equipos) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = eq.id;
    j["nombre"] = eq.nombre;
    j["sistema"] = eq.sistema;
    j["recordada"] = eq.recordada;
    j["grupo"] = eq.grupo ? nlohmann::ordered_json(*eq.grupo) : nlohmann::ordered_json(nullptr);
    lista.push_back(std::move(j));
  }
  return lista;
}

tl::expected<std::vector<EquipoPropio>, std::string> equipos_propios(EntornoCuenta& e) {
  auto base = base_cuentas(e.estado);
  if (!base) return tl::unexpected(std::string(kSinCuentas));
  ResultadoCuenta r;
  if (es_de_empresa(e.estado)) {
    auto c = credenciales_turno(e);
    if (!c) return std::vector<EquipoPropio>{};
    r = obtener_json_cuenta(e.transporte, c->base + "/turno/equipos", c->credencial, c->token, e.parada);
    if (!r) {
      olvidar_turno_si_rechazado(e.estado, r.error().tipo, c->token);
      if (r.error().tipo == TipoErrorCuenta::TurnoCerrado) {
        e.emisor.emitir(kEventoTurnoCerrado, volcar_json(nlohmann::ordered_json(r.error().texto)));
        return std::vector<EquipoPropio>{};
      }
      return tl::unexpected(frase_de_error_cuenta(r.error()));
    }
  } else {
    auto credencial = e.llavero.leer(*base, e.parada);
    if (!credencial) return std::vector<EquipoPropio>{};
    r = obtener_json_cuenta(e.transporte, *base + "/desatendidos", *credencial, std::nullopt, e.parada);
    if (!r) return tl::unexpected(frase_de_error_cuenta(r.error()));
  }
  std::vector<EquipoPropio> equipos;
  for (auto& eq : leer_equipos_json(*r)) {
    if (eq.id == e.estado.identidad.id) continue;
    const bool recordada = llavero_leer_clave(e.llavero, eq.id, e.parada).has_value();
    equipos.push_back({encuentro::formatear_id(eq.id), std::move(eq.nombre), std::move(eq.sistema), recordada,
                       std::move(eq.grupo)});
  }
  return equipos;
}

tl::expected<std::string, std::string> renombrar_propio(EntornoCuenta& e, std::string_view id,
                                                        std::string_view nombre) {
  auto numero = encuentro::leer_id(id);
  if (!numero) return tl::unexpected(std::string(kIdInexistente));
  auto base = base_cuentas(e.estado);
  if (!base) return tl::unexpected(std::string(kSinCuentas));
  auto credencial = e.llavero.leer(*base, e.parada);
  if (!credencial) return tl::unexpected(std::string(kPrimeroEntra));
  const std::string limpio(nucleo::recortar_espacios(nombre));
  auto r = parchear_json_cuenta(e.transporte, *base + "/desatendidos/" + std::to_string(*numero), *credencial,
                                json{{"nombre", limpio}}, e.parada);
  if (!r) return tl::unexpected(frase_de_error_cuenta(r.error()));
  return texto_json(*r, "nombre").value_or(limpio);
}

}  // namespace app
