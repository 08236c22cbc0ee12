#pragma once
// One connection handed to the host core, and the thread that serves it.
//
//   aceptar_sesion: stopping? close : busy? refuse : start "vurno-sesion"
//   atender_sesion: admission -> handshake -> Bienvenida -> Conectado -> run -> Desconectado
//
// The session thread clears `ocupado` as its very last step.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "anfitrion/estado.hpp"

namespace nucleo {

struct SesionEntrante {
  std::string direccion;             // "a.b.c.d:port", or "por internet"
  std::optional<std::string> boleto;  // the permit a call carries
  std::shared_ptr<EstadoAnfitrion> estado;
  Descriptor socket;
  bool desatendido = false;
};

// Takes the socket in every case: it is closed, refused, or owned by a new
// session thread. A busy refusal goes to `rechazar_ocupado` when given (the
// listener drains it among its accepts); otherwise it is made here, drain
// and all.
using RechazoOcupado = std::function<void(Descriptor socket)>;
void aceptar_sesion(std::shared_ptr<EstadoAnfitrion> estado, Descriptor socket, std::string direccion,
                    bool desatendido, std::optional<std::string> boleto, const RechazoOcupado& rechazar_ocupado = {});

// Body of "vurno-sesion".
void atender_sesion(SesionEntrante sesion);

// Names in the Conectado event.
std::string nombre_visor(const msg::Hola& hola, const std::optional<Boleto>& boleto);
std::string etiqueta_conexion(const std::string& direccion, bool desatendido);

}  // namespace nucleo
