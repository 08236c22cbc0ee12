#pragma once
// The QUIC direct path as the relay bridge's direct task.
#include "directa/tarea.hpp"
#include "puente/directa.hpp"

namespace encuentro::directa {

// For OpcionesPuente::directa. The task runs on the network run time.
FabricaDirecta fabrica_directa_quic(TiemposDirecta tiempos = {});

}  // namespace encuentro::directa
