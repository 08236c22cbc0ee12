#pragma once
// The QUIC direct path as the relay bridge's direct task: the bridge's link
// (relay texts, the one hand-over) seen as the task's relay, and the QUIC
// stream halves seen as the bridge's byte stream.
#include "directa/tarea.hpp"
#include "puente/directa.hpp"

namespace encuentro::directa {

// For OpcionesPuente::directa. The task runs on the network run time.
FabricaDirecta fabrica_directa_quic(TiemposDirecta tiempos = {});

}  // namespace encuentro::directa
