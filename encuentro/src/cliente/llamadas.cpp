#include "cliente/llamadas.hpp"

#include <memory>

#include "cliente/entorno_red.hpp"
#include "cliente/pedir.hpp"
#include "cliente/peticiones.hpp"
#include "lib/servidor.hpp"

namespace encuentro {

void consultar_en_linea(std::string_view servidor, std::string_view lista, Enviador<RespuestaConsulta> respuesta,
                        const TiemposEncuentro& tiempos) {
  auto canal = std::make_shared<Enviador<RespuestaConsulta>>(std::move(respuesta));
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

void llamar_equipo(std::string_view servidor, std::string_view peticion, std::function<void()> al_pasar,
                   bool permitir, Enviador<RespuestaLlamada> respuesta, const TiemposEncuentro& tiempos) {
  auto canal = std::make_shared<Enviador<RespuestaLlamada>>(std::move(respuesta));
  bool remoto = servidor_es_remoto(servidor);
  pedir_al_servidor(
      servidor, peticion, kRespuestaUnidos,
      [canal, al_pasar = std::move(al_pasar), permitir, remoto](ResultadoEncuentro<RespuestaServidor> r) mutable {
        if (!r) {
          canal->enviar(FalloEncuentro(std::move(r.error())));
          return;
        }
        std::optional<OpcionesDirecta> directa;
        if (permite_directa(r->texto)) directa = OpcionesDirecta{std::move(al_pasar), false, permitir, remoto};
        canal->enviar(LlamadaUnida{std::move(r->conexion), std::move(r->texto), std::move(directa)});
      },
      tiempos);
}

}  // namespace encuentro
