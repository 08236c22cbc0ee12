#pragma once
// The host's session run: the paced frame loop on "vurno-sesion" with its
// side threads (receive loop, clipboard and lock watchers), from Bienvenida
// to the ordered end.
#include <chrono>

#include "anfitrion/corrida.hpp"
#include "anfitrion/textos.hpp"  // the FIN_ texts a run ends with
#include "captura/capturador.hpp"
#include "codificar/codificador.hpp"
#include "control/bloqueo.hpp"
#include "control/inyector.hpp"
#include "portapapeles/acceso.hpp"
#include "portapapeles/vigilante.hpp"

namespace nucleo {

struct TiemposMarcha {
  std::uint32_t en_vuelo_maximo = 2;
  std::chrono::milliseconds paso_espera{50};
  std::uint32_t rondas_ociosas = 11;
  std::chrono::milliseconds periodo_lento{66};
  std::chrono::milliseconds espera_que_refresca{30};
  std::chrono::milliseconds pedido_normal{100};
  // A viewer that vanishes without closing (cable pulled) is noticed by
  // keep-alive probes and the unacknowledged-data limit.
  std::chrono::seconds sondeo_inactivo{10};
  std::chrono::seconds sondeo_intervalo{5};
  int sondeos = 3;
  std::chrono::milliseconds limite_sin_confirmar{30000};
  // A write that moves no byte for this long ends the session.
  std::chrono::milliseconds plazo_escritura{10000};
  TiemposCaptura captura{};
  TiemposPortapapeles portapapeles{};
  TiemposBloqueo bloqueo{};
};

// What a session run needs of this machine; made once by the service.
struct PartesAnfitrion {
  FabricaCapturador capturador;
  FabricaInyector inyector;
  FabricaPortapapeles portapapeles;  // empty: no clipboard on this side
  TiemposMarcha tiempos{};
};

// The run the core plugs into `EstadoAnfitrion::fabrica_corrida`.
FabricaCorrida fabrica_marcha(PartesAnfitrion partes);

}  // namespace nucleo
