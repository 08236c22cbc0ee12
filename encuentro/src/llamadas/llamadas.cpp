/*
 * Sends a text request to the server through pedir_al_servidor and turns its reply into an answer
 * for the caller's Enviador. The online query parses the reply text, while the call functions all
 * go through unir, which builds a LlamadaUnida from the joined connection. From there the caller
 * either gets that connection itself or, through unir_y_puentear, the local socket of a bridge
 * opened on it. Errors travel the same channel as results.
 */
#include "llamadas/llamadas.hpp"

#include <memory>

#include "cliente/entorno_red.hpp"
#include "cliente/pedir.hpp"
#include "cliente/peticiones.hpp"
#include "lib/servidor.hpp"

namespace encuentro {

void consultar_en_linea(std::string_view servidor, std::string_view lista, Enviador<RespuestaConsulta> respuesta,
                        const TiemposEncuentro& tiempos) {
  auto canal = std::make_shared<Enviador<RespuestaConsulta>>(std::move(respuesta));
  // The list goes into the request text as it stands, so one that es_campo refuses is answered
  // with EntradaInvalida and no request is made. An empty list skips the check and is sent as
  // "CONSULTAR " with nothing after the space.
  if (!lista.empty() && !es_campo(lista)) {
    EntornoRed::obtener().lanzar(
        [canal] { canal->enviar(FalloEncuentro(ErrorEncuentro::fallo_red(TipoFalloRed::EntradaInvalida))); });
    return;
  }
  pedir_al_servidor(
      servidor, "CONSULTAR " + std::string(lista), kRespuestaEnLinea,
      [canal](ResultadoEncuentro<RespuestaServidor> r) {
        if (!r) {
          canal->enviar(FalloEncuentro(std::move(r.error())));
          return;
        }
        canal->enviar(leer_en_linea(r->texto));
      },
      tiempos);
}

namespace {

// Shared by both ways of joining; al_unir gets the request's error or the joined call.
void unir(std::string_view servidor, std::string_view peticion, std::function<void()> al_pasar, bool permitir,
          bool es_anfitrion, std::function<void(RespuestaUnion)> al_unir, const TiemposEncuentro& tiempos,
          std::shared_ptr<const std::atomic<bool>> detener) {
  // Worked out now because the callback runs on the reply and must not keep the servidor view,
  // whose text may be gone by then.
  bool remoto = servidor_es_remoto(servidor);
  pedir_al_servidor(
      servidor, peticion, kRespuestaUnidos,
      [al_unir = std::move(al_unir), al_pasar = std::move(al_pasar), permitir, es_anfitrion,
       remoto](ResultadoEncuentro<RespuestaServidor> r) mutable {
        if (!r) return al_unir(FalloEncuentro(std::move(r.error())));
        std::optional<OpcionesDirecta> directa;
        // Without the server's permission directa stays empty and al_pasar is dropped without
        // being run. A false permitir does not empty it: the flag only travels inside the options.
        if (permite_directa(r->texto)) {
          directa = OpcionesDirecta{std::move(al_pasar), es_anfitrion, permitir, remoto};
        }
        // The text is moved out only here, after permite_directa has read it.
        al_unir(LlamadaUnida{std::move(r->conexion), std::move(r->texto), std::move(directa)});
      },
      tiempos, std::move(detener));
}

// The joined connection becomes a bridge; its local socket is the answer.
void unir_y_puentear(std::string_view servidor, std::string_view peticion, std::function<void()> al_pasar,
                     bool permitir, bool es_anfitrion, Enviador<RespuestaLlamada> respuesta,
                     const TiemposEncuentro& tiempos, OpcionesPuente puente,
                     std::shared_ptr<const std::atomic<bool>> detener) {
  // Held by shared_ptr because the reply handler and the bridge's callback both need it, and a
  // std::function has to be copyable.
  auto canal = std::make_shared<Enviador<RespuestaLlamada>>(std::move(respuesta));
  unir(
      servidor, peticion, std::move(al_pasar), permitir, es_anfitrion,
      [canal, puente = std::move(puente)](RespuestaUnion r) mutable {
        if (!r) {
          canal->enviar(FalloEncuentro(std::move(r.error())));
          return;
        }
        // Nobody waits: dropping the connection here tells the server at once.
        if (!canal->hay_oyente()) return;
        // The bridge takes over the connection; its session socket, or the error from opening it,
        // becomes the one answer.
        abrir_puente(
            std::move(r->conexion), std::move(r->directa),
            [canal](ResultadoEncuentro<nucleo::Descriptor> socket) { canal->enviar(std::move(socket)); },
            std::move(puente));
      },
      tiempos, std::move(detener));
}

}  // namespace

void unir_llamada(std::string_view servidor, std::string_view peticion, std::function<void()> al_pasar,
                  bool permitir, bool es_anfitrion, Enviador<RespuestaUnion> respuesta,
                  const TiemposEncuentro& tiempos, std::shared_ptr<const std::atomic<bool>> detener) {
  auto canal = std::make_shared<Enviador<RespuestaUnion>>(std::move(respuesta));
  // No bridge is opened here: the receiver gets the connection and the direct options as they are.
  unir(
      servidor, peticion, std::move(al_pasar), permitir, es_anfitrion,
      [canal](RespuestaUnion r) { canal->enviar(std::move(r)); }, tiempos, std::move(detener));
}

void llamar_equipo(std::string_view servidor, std::string_view peticion, std::function<void()> al_pasar,
                   bool permitir, Enviador<RespuestaLlamada> respuesta, const TiemposEncuentro& tiempos,
                   OpcionesPuente puente) {
  // The viewer's side: es_anfitrion is false, and the null detener means no stop flag is passed
  // on.
  unir_y_puentear(servidor, peticion, std::move(al_pasar), permitir, false, std::move(respuesta), tiempos,
                  std::move(puente), nullptr);
}

void atender_llamada(std::string_view servidor, std::uint64_t numero, Enviador<RespuestaLlamada> respuesta,
                     const TiemposEncuentro& tiempos, OpcionesPuente puente,
                     std::shared_ptr<const std::atomic<bool>> detener) {
  // The host's al_pasar has nothing to tell anyone.
  unir_y_puentear(servidor, peticion_atender(numero), [] {}, true, true, std::move(respuesta), tiempos,
                  std::move(puente), std::move(detener));
}

}  // namespace encuentro
