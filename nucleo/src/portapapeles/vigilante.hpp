#pragma once
// The host's clipboard watcher, "vurno-portapapeles": writes the viewer's
// texts into this machine's clipboard and sends this machine's new copies
// to the viewer, reading the clipboard every 300 ms and at once after each
// text from the viewer.
#include <functional>
#include <optional>
#include <thread>

#include "portapapeles/acceso.hpp"
#include "portapapeles/buzon.hpp"
#include "protocolo/enviar.hpp"
#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

// Ends when the channel closes (the receive loop ended), when a send
// fails, or at once when the factory gives no clipboard.
void anfitrion_vigilar_portapapeles(const FabricaPortapapeles& fabrica, ReceptorTextos textos_del_visor,
                                    const EnviarMensaje& enviar, const TiemposPortapapeles& tiempos = {});

// None when the thread cannot be started. The caller joins it.
std::optional<std::thread> lanzar_portapapeles_anfitrion(FabricaPortapapeles fabrica, ReceptorTextos textos_del_visor,
                                                         EnviarMensaje enviar, TiemposPortapapeles tiempos = {});

}  // namespace nucleo
