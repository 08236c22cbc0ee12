#include "control/bloqueo.hpp"

namespace nucleo {

void vigilar_bloqueo(const FuenteBloqueo& fuente, const EnviarMensaje& enviar,
                     const std::function<void(MotivoBloqueo)>& avisar, const std::atomic<bool>& detenido,
                     const std::atomic<bool>& terminado, Timbre& timbre, const TiemposBloqueo& tiempos) {
  MotivoBloqueo ultimo = MotivoBloqueo::Ninguno;
  while (!detenido.load()) {
    MotivoBloqueo motivo = fuente();
    if (motivo != ultimo) {
      if (!enviar(msg::Bloqueo{motivo})) return;
      if (avisar) avisar(motivo);
    }
    timbre.esperar(tiempos.sondeo);
    if (terminado.load()) return;
    ultimo = motivo;
  }
}

}  // namespace nucleo
