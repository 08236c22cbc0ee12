#include "cuenta/acceso.hpp"

#include "cuenta/lectores.hpp"
#include "cuenta/peticiones.hpp"
#include "estado/ajustes.hpp"
#include "texto/espacios.hpp"

namespace app {

using nlohmann::json;

namespace {

json equipo_json(EntornoCuenta& e) { return json{{"nombre", e.nombre_equipo()}, {"sistema", "linux"}}; }

json factor_json(const std::optional<std::string>& factor) { return factor ? json(*factor) : json(nullptr); }

// Steps and sentences of a log-in reply; a success goes on to store it.
ResultadoPaso terminar_acceso(EntornoCuenta& e, const std::string& base, ResultadoCuenta respuesta) {
  if (!respuesta) return paso_o_error_cuenta(respuesta.error());
  auto acceso = leer_respuesta_acceso(*respuesta);
  borrar_texto_json(*respuesta, "credencial");
  if (!acceso) return tl::unexpected(std::string(kFraseInalcanzable));
  return guardar_acceso(e, base, acceso->credencial, std::move(acceso->cuenta));
}

// The request body holds the password: its text is wiped once sent.
ResultadoCuenta enviar_acceso(EntornoCuenta& e, const std::string& url, json cuerpo) {
  std::string texto = texto_cuerpo(cuerpo);
  PeticionCuenta p{Metodo::Post, url, true, std::nullopt, std::nullopt, std::move(texto)};
  auto r = enviar_peticion_cuenta(e.transporte, p, e.parada);
  nucleo::borrar_texto(*p.cuerpo);
  borrar_texto_json(cuerpo, "clave");
  borrar_texto_json(cuerpo, "codigo");
  return r;
}

}  // namespace

tl::expected<std::string, std::string> pedir_codigo(EntornoCuenta& e, std::string_view correo) {
  auto base = base_cuentas(e.estado);
  if (!base) return tl::unexpected(std::string(kSinCuentas));
  auto r = enviar_json_cuenta(e.transporte, *base + "/acceso", std::nullopt,
                              json{{"correo", std::string(nucleo::recortar_espacios(correo))}}, e.parada);
  if (!r) return tl::unexpected(frase_de_error_cuenta(r.error()));
  if (auto m = texto_json(*r, "message")) return *m;
  return std::string("Te mandamos un código.");
}

ResultadoPaso entrar_en_cuenta(EntornoCuenta& e, std::string_view correo, std::string_view clave,
                               const std::optional<std::string>& factor) {
  auto base = base_cuentas(e.estado);
  if (!base) return tl::unexpected(std::string(kSinCuentas));
  json cuerpo = {{"clave", std::string(clave)},
                 {"correo", std::string(nucleo::recortar_espacios(correo))},
                 {"equipo", equipo_json(e)},
                 {"factor", factor_json(factor)}};
  return terminar_acceso(e, *base, enviar_acceso(e, *base + "/acceso/entrar", std::move(cuerpo)));
}

ResultadoPaso verificar_acceso(EntornoCuenta& e, std::string_view correo, std::string_view codigo,
                               std::string_view clave, const std::optional<std::string>& factor, bool terminos,
                               bool novedades) {
  auto base = base_cuentas(e.estado);
  if (!base) return tl::unexpected(std::string(kSinCuentas));
  json cuerpo = {{"clave", std::string(clave)},
                 {"codigo", std::string(codigo)},
                 {"correo", std::string(nucleo::recortar_espacios(correo))},
                 {"equipo", equipo_json(e)},
                 {"factor", factor_json(factor)},
                 {"novedades", novedades},
                 {"terminos", terminos}};
  return terminar_acceso(e, *base, enviar_acceso(e, *base + "/acceso/verificar", std::move(cuerpo)));
}

ResultadoPaso guardar_acceso(EntornoCuenta& e, const std::string& base, const Secreto& credencial, Cuenta cuenta) {
  if (auto guardado = e.llavero.guardar(base, credencial.texto(), e.parada); !guardado)
    return tl::unexpected(guardado.error());
  e.estado.pase_cuenta.poner(std::nullopt);
  cambiar_cuenta(e.estado, cuenta);
  return PasoCuenta{TipoPaso::Listo, std::move(cuenta), {}};
}

tl::expected<std::string, std::string> escribir_paso_cuenta(const ResultadoPaso& resultado) {
  if (!resultado) return tl::unexpected(resultado.error());
  return volcar_json(paso_cuenta_json(*resultado));
}

tl::expected<std::string, std::string> entrar(EntornoCuenta& e, std::string correo, std::string clave,
                                              std::optional<std::string> factor) {
  auto r = escribir_paso_cuenta(entrar_en_cuenta(e, correo, clave, factor));
  nucleo::borrar_texto(clave);
  if (factor) nucleo::borrar_texto(*factor);
  return r;
}

tl::expected<std::string, std::string> elegir_clave(EntornoCuenta& e, std::string correo, std::string codigo,
                                                    std::string clave, std::optional<std::string> factor,
                                                    bool terminos, bool novedades) {
  auto r = escribir_paso_cuenta(verificar_acceso(e, correo, codigo, clave, factor, terminos, novedades));
  nucleo::borrar_texto(clave);
  nucleo::borrar_texto(codigo);
  if (factor) nucleo::borrar_texto(*factor);
  return r;
}

tl::expected<EstadoEquipo, std::string> salir(EntornoCuenta& e) {
  // One mode command at a time: enrolment and the unattended switch take it too.
  std::lock_guard modos(e.estado.cerrojo_modos);
  if (e.estado.desatendido.copia()) {
    if (auto apagado = e.apagado.apagar_desatendido(e.estado); !apagado) return tl::unexpected(apagado.error());
  }
  if (auto base = base_cuentas(e.estado)) e.llavero.borrar(*base, e.parada);
  e.estado.pase_cuenta.poner(std::nullopt);
  cambiar_cuenta(e.estado, std::nullopt);
  return estado_equipo(e.estado);
}

std::optional<std::string> pase_de_cuenta(EntornoCuenta& e) {
  auto base = base_cuentas(e.estado);
  if (!base) return std::nullopt;
  const std::uint64_t umbral = e.segundos_unix() + kMargenPase;
  {
    std::lock_guard l(e.estado.pase_cuenta.cerrojo);
    const auto& cache = e.estado.pase_cuenta.valor;
    if (cache && cache->vence > umbral) return cache->pase;
  }
  auto credencial = e.llavero.leer(*base, e.parada);
  if (!credencial) return std::nullopt;
  auto r = enviar_json_cuenta(e.transporte, *base + "/pase", credencial, json::object(), e.parada);
  if (!r) {
    if (r.error().tipo == TipoErrorCuenta::SesionVencida) {
      // A log-in that happened meanwhile stored a newer credential: only
      // the one refused is forgotten.
      auto ahora = e.llavero.leer(*base, e.parada);
      if (ahora && *ahora == *credencial) {
        e.llavero.borrar(*base, e.parada);
        cambiar_cuenta(e.estado, std::nullopt);
      }
    }
    return std::nullopt;
  }
  auto pase = texto_json(*r, "pase");
  auto vence = natural_json(*r, "vence");
  std::optional<Cuenta> cuenta;
  if (r->is_object() && r->contains("cuenta")) cuenta = leer_cuenta_json((*r)["cuenta"]);
  if (!pase || !vence || !cuenta) return std::nullopt;
  e.estado.pase_cuenta.poner(Pase{*pase, *vence});
  cambiar_cuenta(e.estado, std::move(*cuenta));
  return pase;
}

}  // namespace app
