#include "portapapeles/vigilante.hpp"

#include <system_error>

#include "sistema/hilos.hpp"
#include "portapapeles/sincronia.hpp"

namespace nucleo {

void anfitrion_vigilar_portapapeles(const FabricaPortapapeles& fabrica, ReceptorTextos textos_del_visor,
                                    const EnviarMensaje& enviar, const TiemposPortapapeles& tiempos) {
  auto portapapeles = fabrica ? fabrica() : nullptr;
  if (!portapapeles) return;
  auto foto = foto_portapapeles(*portapapeles);
  for (;;) {
    auto remoto = esperar_texto_remoto(textos_del_visor, tiempos.espera_remota);
    if (remoto.estado == TextoRemoto::Estado::Cerrado) break;
    if (remoto.estado == TextoRemoto::Estado::Llego) aplicar_texto_remoto(foto, *portapapeles, std::move(remoto.texto));
    if (auto texto = leer_cambio_portapapeles(foto, *portapapeles)) {
      if (!enviar(msg::Portapapeles{std::move(*texto)})) break;
    }
  }
}

std::optional<std::thread> lanzar_portapapeles_anfitrion(FabricaPortapapeles fabrica, ReceptorTextos textos_del_visor,
                                                         EnviarMensaje enviar, TiemposPortapapeles tiempos) {
  try {
    return std::thread([f = std::move(fabrica), t = std::move(textos_del_visor), e = std::move(enviar),
                        tiempos]() mutable {
      nombrar_hilo("vurno-portapapeles");
      anfitrion_vigilar_portapapeles(f, std::move(t), e, tiempos);
    });
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

}  // namespace nucleo
