#include "servicio/servicio.hpp"

#include <glib.h>

#include "anfitrion/equipo.hpp"
#include "anfitrion/boleto.hpp"
#include "anfitrion/marcha.hpp"
#include "anfitrion/servicio.hpp"
#include "captura/monitor.hpp"
#include "control/inyector.hpp"
#include "cuenta/acceso.hpp"
#include "cuenta/lectores.hpp"
#include "cuenta/peticiones.hpp"
#include "estado/ajustes.hpp"
#include "estado/base.hpp"
#include "estado/frase.hpp"
#include "lib/servidor.hpp"
#include "texto/espacios.hpp"
#include "portapapeles/x11.hpp"

namespace app {

namespace {

using Json = nlohmann::json;

nucleo::FabricaCorrida corrida_real() {
  return nucleo::fabrica_marcha(nucleo::PartesAnfitrion{[] { return nucleo::elegir_pantalla(); },
                                                        nucleo::fabrica_inyector_x11(),
                                                        nucleo::fabrica_portapapeles_x11(),
                                                        {}});
}

std::optional<std::filesystem::path> descargas_del_escritorio() {
  const char* ruta = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (ruta == nullptr || *ruta == '\0') return std::nullopt;
  return std::filesystem::path(ruta);
}

// A company machine's permit key: the stored secret, else the one the
// service gives for the device credential (then stored).
std::optional<nucleo::Bytes> llave_de_empresa(Aplicacion& app, const std::string& base) {
  Llavero& llavero = *app.llavero;
  std::optional<Secreto> secreto = llavero.leer(clave_secreto(base));
  if (!secreto) {
    auto credencial = llavero.leer(clave_equipo(base));
    if (!credencial) return std::nullopt;
    auto respuesta = obtener_json_cuenta(*app.transporte, base + "/equipo/secreto", *credencial, std::nullopt);
    if (!respuesta) return std::nullopt;
    auto texto = texto_json(*respuesta, "secreto");
    if (!texto) return std::nullopt;
    secreto = Secreto(std::move(*texto));
    (void)llavero.guardar(clave_secreto(base), secreto->texto());
  }
  auto llave = nucleo::leer_hex_boleto(nucleo::recortar_espacios(secreto->texto()));
  if (!llave || llave->size() < nucleo::LARGO_MINIMO_LLAVE_BOLETO) return std::nullopt;
  return llave;
}

// The unattended part, when switched on and its secret can be had; every
// failure is silent and leaves the service without it.
std::optional<nucleo::AccesoDesatendido> parte_desatendida(Aplicacion& app, Estado& estado, bool es_empresa,
                                                           std::stop_token parada) {
  if (!estado.desatendido.copia() || !app.llavero) return std::nullopt;
  nucleo::AccesoDesatendido acceso;
  acceso.proveer_pase = [&app, &estado, es_empresa, parada] {
    return proveer_pase(app, estado, es_empresa, parada);
  };
  if (es_empresa) {
    auto base = base_cuentas(estado);
    if (!base || !app.transporte) return std::nullopt;
    auto llave = llave_de_empresa(app, *base);
    if (!llave) return std::nullopt;
    acceso.llave_boleto = std::move(*llave);
  } else {
    auto clave = app.llavero->leer(kClaveDesatendido);
    if (!clave) return std::nullopt;
    acceso.clave = clave->texto();
  }
  return acceso;
}

class EmisorMudo : public EmisorEventos {
 public:
  void emitir(std::string_view, std::string) override {}
};

// An own machine's pass: the account's, cached or renewed.
std::optional<std::string> pase_de_la_cuenta(Aplicacion& app, Estado& estado, std::stop_token parada) {
  if (app.pase_de_cuenta) return app.pase_de_cuenta(estado, parada);
  if (!app.llavero || !app.transporte) return std::nullopt;
  ApagadoDeServicio apagado(app);
  EmisorMudo mudo;
  EntornoCuenta entorno{estado,  *app.llavero, *app.transporte, apagado, app.emisor ? *app.emisor : mudo,
                        app.segundos_unix ? app.segundos_unix : nucleo::segundos_unix_del_sistema,
                        nucleo::nombre_equipo, parada};
  return pase_de_cuenta(entorno);
}

bool hay_servicio(const Estado& estado) { return estado.servicio_anfitrion.valor.has_value(); }

// Stops what runs in the held slot and starts it again.
tl::expected<void, std::string> reiniciar_con_ranura(Aplicacion& app, Estado& estado) {
  estado.servicio_anfitrion.valor.reset();
  auto nuevo = iniciar_servicio(app, estado);
  if (!nuevo) return tl::unexpected(nuevo.error());
  estado.servicio_anfitrion.valor.emplace(std::move(*nuevo));
  return {};
}

}  // namespace

tl::expected<ServicioEnMarcha, std::string> iniciar_servicio(Aplicacion& app, Estado& estado) {
  const bool es_empresa = estado.empresa.copia().has_value();
  std::stop_source parada;

  nucleo::ConfigAnfitrion config;
  config.identidad = estado.identidad;
  config.nombre = nucleo::nombre_equipo();
  config.servidor = servidor_configurado(estado);
  config.desatendido = parte_desatendida(app, estado, es_empresa, parada.get_token());
  config.carpeta_recibidos = carpeta_recibidos(app);
  config.puerto = app.puerto;

  std::shared_ptr<EmisorEventos> emisor = app.emisor;
  nucleo::AvisoAnfitrion aviso = [emisor](const nucleo::SucesoAnfitrion& suceso) {
    if (emisor) emitir_evento_anfitrion(*emisor, suceso);
  };
  auto anfitrion =
      std::make_shared<nucleo::EstadoAnfitrion>(std::move(config), estado.codigo, std::move(aviso), app.tiempos_anfitrion);
  anfitrion->fabrica_corrida = app.corrida ? app.corrida : corrida_real();

  auto servicio = nucleo::iniciar_anfitrion(anfitrion);
  if (!servicio) return tl::unexpected(frase_de_error(servicio.error()));
  if (anfitrion->config.servidor) {
    encuentro::OpcionesRegistro opciones;
    opciones.tiempos = app.tiempos_registro;
    opciones.puente.directa = app.directa;
    // On failure the service is dropped here, which stops and joins its listener.
    if (auto r = encuentro::iniciar_registro(*servicio, opciones); !r) return tl::unexpected(frase_de_error(r.error()));
  }
  return ServicioEnMarcha(std::move(*servicio), std::move(parada));
}

RespuestaEquipo compartir(Aplicacion& app, Estado& estado, bool activo) {
  std::lock_guard ranura(estado.servicio_anfitrion.cerrojo);
  if (!activo) {
    estado.servicio_anfitrion.valor.reset();
    return estado_equipo(estado, false);
  }
  if (!hay_servicio(estado)) {
    auto nuevo = iniciar_servicio(app, estado);
    if (!nuevo) return tl::unexpected(nuevo.error());
    estado.servicio_anfitrion.valor.emplace(std::move(*nuevo));
  }
  return estado_equipo(estado, true);
}

RespuestaEquipo guardar_servidor(Aplicacion& app, Estado& estado, std::string_view servidor) {
  std::string_view recortado = nucleo::recortar_espacios(servidor);
  if (recortado.size() > encuentro::kLargoMaximoServidor) return tl::unexpected(FRASE_SERVIDOR_LARGO);
  // The account pages open under this text: it must not carry them off.
  if (!recortado.empty() && !encuentro::servidor_sin_ruta(recortado)) return tl::unexpected(FRASE_SERVIDOR_CON_RUTA);
  auto antes = base_cuentas(estado);
  estado.servidor.poner(std::string(recortado));
  if (base_cuentas(estado) != antes) {
    estado.pase_cuenta.poner(std::nullopt);
    estado.pase_equipo.poner(std::nullopt);
    estado.cuenta.poner(std::nullopt);
  }
  guardar_ajustes(estado);

  std::lock_guard ranura(estado.servicio_anfitrion.cerrojo);
  if (hay_servicio(estado)) {
    if (auto r = reiniciar_con_ranura(app, estado); !r) return tl::unexpected(r.error());
  }
  return estado_equipo(estado, hay_servicio(estado));
}

std::string renovar_codigo(Estado& estado) { return estado.codigo->renovar(); }

tl::expected<void, std::string> reiniciar_servicio(Aplicacion& app, Estado& estado) {
  std::lock_guard ranura(estado.servicio_anfitrion.cerrojo);
  return reiniciar_con_ranura(app, estado);
}

tl::expected<void, std::string> apagar_desatendido(Aplicacion& app, Estado& estado) {
  if (auto base = base_cuentas(estado); base && app.llavero) {
    auto del_equipo = app.llavero->leer(clave_equipo(*base));
    auto credencial = del_equipo ? del_equipo : app.llavero->leer(*base);
    if (credencial && app.transporte) {
      (void)borrar_en_cuenta(*app.transporte, *base + "/desatendido", *credencial, std::nullopt, false);
    }
    if (del_equipo) {
      llavero_borrar_equipo(*app.llavero, *base);
      llavero_borrar_secreto(*app.llavero, *base);
    }
  }
  estado.empresa.poner(std::nullopt);
  estado.pase_equipo.poner(std::nullopt);
  estado.turno_actual.poner(std::nullopt);
  if (app.llavero) app.llavero->borrar(kClaveDesatendido);
  estado.desatendido.poner(false);
  guardar_ajustes(estado);
  estado.pase_cuenta.poner(std::nullopt);
  if (app.inicio_al_entrar) app.inicio_al_entrar->activar(false);

  std::lock_guard ranura(estado.servicio_anfitrion.cerrojo);
  if (hay_servicio(estado)) return reiniciar_con_ranura(app, estado);
  return {};
}

std::optional<std::string> proveer_pase(Aplicacion& app, Estado& estado, bool es_empresa, std::stop_token parada) {
  if (!es_empresa) return pase_de_la_cuenta(app, estado, parada);
  auto base = base_cuentas(estado);
  if (!base || !app.llavero || !app.transporte) return std::nullopt;
  const std::uint64_t ahora = app.segundos_unix ? app.segundos_unix() : 0;
  {
    std::lock_guard candado(estado.pase_equipo.cerrojo);
    const auto& pase = estado.pase_equipo.valor;
    if (pase && pase->vence > ahora + MARGEN_PASE) return pase->pase;
  }
  auto credencial = app.llavero->leer(clave_equipo(*base), parada);
  if (!credencial) return std::nullopt;
  auto respuesta = enviar_json_cuenta(*app.transporte, *base + "/pase", credencial, Json::object(), parada);
  if (!respuesta) {
    if (respuesta.error().tipo != TipoErrorCuenta::SesionVencida) return std::nullopt;
    // The service no longer knows this machine, unless a new enrolment has
    // stored another credential since this one was sent.
    std::lock_guard candado(estado.cerrojo_credencial);
    if (app.llavero->leer(clave_equipo(*base), parada) != credencial) return std::nullopt;
    app.llavero->borrar(clave_equipo(*base), parada);
    app.llavero->borrar(clave_secreto(*base), parada);
    app.llavero->borrar(kClaveDesatendido, parada);
    estado.turno_actual.poner(std::nullopt);
    estado.empresa.poner(std::nullopt);
    estado.desatendido.poner(false);
    guardar_ajustes(estado);
    return std::nullopt;
  }
  auto texto = texto_json(*respuesta, "pase");
  auto vence = natural_json(*respuesta, "vence");
  if (!texto || !vence) return std::nullopt;
  estado.pase_equipo.poner(Pase{*texto, *vence});
  if (auto i = respuesta->find("empresa"); i != respuesta->end()) {
    if (auto empresa = leer_empresa_json(*i); empresa && estado.empresa.copia() != empresa) {
      estado.empresa.poner(std::move(empresa));
      guardar_ajustes(estado);
    }
  }
  return texto;
}

tl::expected<void, std::string> ApagadoDeServicio::apagar_desatendido(Estado& estado) {
  return app::apagar_desatendido(aplicacion_, estado);
}

std::filesystem::path carpeta_recibidos(const Aplicacion& app) {
  auto descargas = app.carpeta_descargas ? app.carpeta_descargas() : descargas_del_escritorio();
  if (descargas && !descargas->empty()) return *descargas / NOMBRE_RECIBIDOS;
  auto tmp = app.entorno ? app.entorno("TMPDIR") : std::nullopt;
  std::filesystem::path base = tmp && !tmp->empty() ? std::filesystem::path(*tmp) : std::filesystem::path("/tmp");
  return base / NOMBRE_RECIBIDOS;
}

}  // namespace app
