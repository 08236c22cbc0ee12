#include "conexion/conectar.hpp"

#include <utility>

#include "sistema/borrar.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"
#include "cuenta/acceso.hpp"
#include "cuenta/lectores.hpp"
#include "cuenta/peticiones.hpp"
#include "cuenta/turno.hpp"
#include "estado/frase.hpp"
#include "lib/id_equipo.hpp"

namespace app {

using json = nlohmann::json;

nlohmann::ordered_json sesion_json(const Sesion& s) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["nombre"] = s.nombre;
  j["ancho"] = s.ancho;
  j["alto"] = s.alto;
  j["porServidor"] = s.por_servidor;
  j["codec"] = s.codec;
  j["archivos"] = s.archivos;
  j["ctrlAltSupr"] = s.ctrl_alt_supr;
  return j;
}

nlohmann::ordered_json fallo_json(const FalloConexion& f) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["mensaje"] = f.mensaje;
  j["cuenta"] = f.cuenta;
  j["clave"] = f.clave;
  j["turno"] = f.turno;
  return j;
}

namespace {

using nucleo::ErrorNucleo;
using nucleo::TipoError;
using Falla = tl::unexpected<FalloConexion>;

// What the host will be asked with: the rendezvous pass, the password and
// the call mode with its permit.
struct Credenciales {
  std::optional<std::string> pase;
  Secreto clave;
  encuentro::ModoLlamada modo = encuentro::ModoLlamada::Atendida;
  std::string boleto;
  bool del_llavero = false;
};

// One token, as the call line needs; anything else is a bad reply.
bool es_ficha(const std::optional<std::string>& t) { return t && encuentro::es_campo(*t); }

void cerrar_sesion_abierta(Estado& estado) {
  std::unique_ptr<nucleo::Visor> vieja;
  {
    std::lock_guard l(estado.sesion_visor.cerrojo);
    vieja = std::move(estado.sesion_visor.valor);
  }
  if (vieja) nucleo::visor_cerrar(*vieja);
}

// The technician's permit for an unattended call to `id`.
tl::expected<Credenciales, ErrorCuenta> boleto_de_turno(EntornoCuenta& e, const CredencialesTurno& c,
                                                        std::uint64_t id) {
  auto r = enviar_con_turno(e.transporte, c.base + "/turno/boleto", c.credencial, c.token,
                            json{{"anfitrion", id}}, e.parada);
  if (!r) return tl::unexpected(r.error());
  auto boleto = texto_json(*r, "boleto");
  auto clave = texto_json(*r, "clave");
  auto pase = texto_json(*r, "pase");
  if (!clave || !es_ficha(boleto) || !es_ficha(pase)) return tl::unexpected(ErrorCuenta{TipoErrorCuenta::Inalcanzable, {}});
  Credenciales cr;
  cr.pase = std::move(*pase);
  cr.clave = Secreto(std::move(*clave));
  cr.modo = encuentro::ModoLlamada::DesatendidaConPermiso;
  cr.boleto = std::move(*boleto);
  return cr;
}

// The technician pass: the cached one while it has more than a minute left.
tl::expected<std::string, ErrorCuenta> pase_de_turno(EntornoCuenta& e, const std::optional<CredencialesTurno>& c) {
  const std::uint64_t ahora = e.segundos_unix();
  {
    std::lock_guard l(e.estado.turno_actual.cerrojo);
    const auto& turno = e.estado.turno_actual.valor;
    if (turno && turno->pase && turno->pase->vence > ahora + kMargenPaseTecnico) return turno->pase->pase;
  }
  if (!c) return tl::unexpected(ErrorCuenta{TipoErrorCuenta::TurnoCerrado, kEntraComoTecnico});
  auto r = enviar_con_turno(e.transporte, c->base + "/turno/pase", c->credencial, c->token, json::object(), e.parada);
  if (!r) return tl::unexpected(r.error());
  auto pase = texto_json(*r, "pase");
  auto vence = natural_json(*r, "vence");
  if (!es_ficha(pase) || !vence) return tl::unexpected(ErrorCuenta{TipoErrorCuenta::Inalcanzable, {}});
  {
    // Kept only on the period it was asked for.
    std::lock_guard l(e.estado.turno_actual.cerrojo);
    auto& turno = e.estado.turno_actual.valor;
    if (turno && turno->token == c->token.texto()) turno->pase = Pase{*pase, *vence};
  }
  return std::move(*pase);
}

Sesion sesion_de(const nucleo::msg::Bienvenida& b, bool por_servidor) {
  return Sesion{b.nombre,
                b.ancho,
                b.alto,
                por_servidor,
                b.codec == nucleo::CODEC_H264 ? "h264" : "jpeg",
                (b.capacidades & nucleo::CAP_ARCHIVOS) != 0,
                (b.capacidades & nucleo::CAP_CTRL_ALT_SUPR) != 0};
}

nucleo::Resultado<nucleo::Descriptor> llamar(const std::string& servidor, std::uint64_t id, const Credenciales& c,
                                             const std::shared_ptr<nucleo::CanalesSesion>& canales,
                                             const PiezasConexion& piezas) {
  auto peticion = encuentro::peticion_llamar(
      id, c.pase ? std::optional<std::string_view>(*c.pase) : std::nullopt, c.modo, c.boleto);
  if (!peticion) return nucleo::Fallo(encuentro::a_error_nucleo(peticion.error()));
  auto al_pasar = nucleo::al_pasar_visor(canales);
  auto respuesta = encuentro::EntornoRed::obtener().esperar<encuentro::RespuestaLlamada>(
      // By value: the task may still be unwinding on a worker after it answered.
      [servidor, linea = std::move(*peticion), al_pasar, directa = piezas.directa,
       tiempos = piezas.encuentro](encuentro::Enviador<encuentro::RespuestaLlamada> enviador) {
        encuentro::OpcionesPuente puente;
        puente.directa = directa;
        encuentro::llamar_equipo(servidor, linea, al_pasar, true, std::move(enviador), tiempos, std::move(puente));
      });
  if (!respuesta) throw encuentro::TareaSinRespuesta();
  if (!*respuesta) return nucleo::Fallo(encuentro::a_error_nucleo(respuesta->error()));
  return std::move(**respuesta);
}

}  // namespace

tl::expected<Sesion, FalloConexion> conectar_visor(EntornoCuenta& e, PedidoConexion pedido,
                                                   nucleo::CanalesPagina paginas, const PiezasConexion& piezas) {
  Estado& estado = e.estado;
  cerrar_sesion_abierta(estado);

  const auto servidor = servidor_configurado(estado);
  const auto id = encuentro::leer_id(pedido.destino);
  const bool empresa = es_de_empresa(estado);
  const bool del_llavero = pedido.desatendido && !empresa && pedido.codigo.texto().empty();

  Credenciales cred;
  if (empresa && id) {
    // The period looked at: without credentials it is forgotten too, and
    // never one opened meanwhile.
    Secreto periodo;
    if (auto t = estado.turno_actual.copia()) periodo = Secreto(std::move(t->token));
    auto turno = credenciales_turno(e);
    tl::expected<void, ErrorCuenta> hecho;
    if (pedido.desatendido) {
      if (!turno) {
        hecho = tl::unexpected(ErrorCuenta{TipoErrorCuenta::TurnoCerrado, kEntraComoTecnico});
      } else if (auto b = boleto_de_turno(e, *turno, *id)) {
        cred = std::move(*b);
      } else {
        hecho = tl::unexpected(b.error());
      }
    } else if (auto p = pase_de_turno(e, turno)) {
      cred.pase = std::move(*p);
      cred.clave = pedido.codigo;
    } else {
      hecho = tl::unexpected(p.error());
    }
    if (!hecho) {
      const auto tipo = hecho.error().tipo;
      olvidar_turno_si_rechazado(estado, tipo, turno ? turno->token : periodo);
      return Falla(FalloConexion{frase_de_error_cuenta(hecho.error()), false, false,
                                 tipo == TipoErrorCuenta::SesionVencida || tipo == TipoErrorCuenta::TurnoCerrado});
    }
  } else if (id && !empresa) {
    if (del_llavero) {
      // Asked before the account pass, so a missing password costs no request.
      auto guardada = llavero_leer_clave(e.llavero, *id, e.parada);
      if (!guardada) return Falla(FalloConexion{kEscribeLaClave, false, true, false});
      cred.clave = std::move(*guardada);
      cred.del_llavero = true;
    } else {
      cred.clave = pedido.codigo;
    }
    cred.pase = pase_de_cuenta(e);
    if (pedido.desatendido) cred.modo = encuentro::ModoLlamada::Desatendida;
  } else {
    cred.clave = pedido.codigo;
  }
  pedido.codigo = Secreto();

  auto canales = std::make_shared<nucleo::CanalesSesion>(std::move(paginas));
  const std::string nombre = e.nombre_equipo();

  auto visor = [&]() -> nucleo::Resultado<std::unique_ptr<nucleo::Visor>> {
    nucleo::Resultado<nucleo::Descriptor> socket;
    if (id) {
      if (!servidor) return nucleo::Fallo(ErrorNucleo::rechazado(kFaltaServidor));
      socket = llamar(*servidor, *id, cred, canales, piezas);
    } else {
      socket = nucleo::conectar_a_direccion(pedido.destino, piezas.tiempos);
    }
    if (!socket) return nucleo::Fallo(socket.error());
    // A typed code is its digits; an unattended password is used as typed.
    nucleo::PeticionSesion peticion({}, nombre, pedido.codecs);
    peticion.secreto = cred.clave.texto();
    if (!pedido.desatendido) {
      std::string digitos = nucleo::solo_digitos(peticion.secreto);
      peticion.secreto.swap(digitos);
      nucleo::borrar_texto(digitos);
    }
    return nucleo::iniciar_sesion_visor(std::move(*socket), std::move(peticion), canales, piezas.portapapeles,
                                        piezas.tiempos);
  }();

  if (!visor) {
    const ErrorNucleo& error = visor.error();
    FalloConexion f{frase_de_error(error)};
    if (error.tipo == TipoError::Cuenta) {
      estado.pase_cuenta.poner(std::nullopt);
      {
        std::lock_guard l(estado.turno_actual.cerrojo);
        if (estado.turno_actual.valor) estado.turno_actual.valor->pase.reset();
      }
      f.cuenta = !empresa;
      f.turno = empresa;
    } else if (error.tipo == TipoError::Rechazado && pedido.desatendido && !empresa &&
               error.texto.find("clave") != std::string::npos) {
      f.clave = true;
      // Only the host's own verdict on this password forgets it: a lock-out
      // (some stranger's guesses) or a refusal before the keys, which anyone
      // on the path can write, leaves the remembered one in place.
      if (cred.del_llavero && id && error.rechazo == nucleo::TipoRechazo::ClaveEquivocada)
        llavero_borrar(e.llavero, clave_recordada(*id), e.parada);
    } else if (error.tipo == TipoError::Red && id && servidor) {
      f.mensaje = "No se pudo llegar al servidor de encuentro (" + *servidor +
                  "). Revisa tu conexión a internet o el servidor en Ajustes.";
    }
    return Falla(std::move(f));
  }

  if (pedido.recordar && id && pedido.desatendido && !empresa)
    (void)llavero_guardar(e.llavero, clave_recordada(*id), cred.clave.texto(), e.parada);

  Sesion sesion = sesion_de((*visor)->bienvenida, id.has_value());
  std::unique_ptr<nucleo::Visor> otra;
  {
    std::lock_guard l(estado.sesion_visor.cerrojo);
    // A handle an overlapping call stored meanwhile is closed, not leaked.
    otra = std::exchange(estado.sesion_visor.valor, std::move(*visor));
  }
  if (otra) nucleo::visor_cerrar(*otra);
  // Drops from before this session (the home screen ignores them) must
  // never be sent by its first drop.
  {
    std::lock_guard l(estado.soltados.cerrojo);
    estado.soltados.valor.clear();
  }
  return sesion;
}

}  // namespace app
