#include "directa/enlace_puente.hpp"

#include "cliente/entorno_red.hpp"

namespace encuentro::directa {

FabricaDirecta fabrica_directa_quic(TiemposDirecta tiempos) {
  return [tiempos](const OpcionesDirecta& opciones, EnlacePuente puente) {
    return tarea_directa(EntornoRed::obtener().contexto().get_executor(), opciones, std::move(puente), tiempos);
  };
}

}  // namespace encuentro::directa
