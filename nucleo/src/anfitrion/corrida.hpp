#pragma once
// Where the host session run plugs into the core. The core admits a viewer
// and sends Bienvenida; a CorridaSesion says what Bienvenida announces and
// then serves the session until it ends.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "anfitrion/boleto.hpp"
#include "canal/apreton.hpp"

namespace nucleo {

struct EstadoAnfitrion;

enum class ModoAdmision { Codigo, Clave, Boleto };

// An admitted session, owned by its session thread.
struct SesionAdmitida {
  EstadoAnfitrion& estado;
  std::string direccion;
  bool desatendido = false;
  ModoAdmision modo = ModoAdmision::Codigo;
  std::optional<Boleto> boleto;  // the checked permit of a permit session
  SesionAcordada acordada;       // socket, channel with keys, Hola, Bienvenida
  std::string visor;             // the viewer as the events name it
};

class CorridaSesion {
 public:
  virtual ~CorridaSesion() = default;
  // The viewer's Hola opened: start what the session needs (the capture) and
  // give the Bienvenida. An error is refused with the capture sentence.
  virtual Resultado<msg::Bienvenida> preparar(const msg::Hola& hola) = 0;
  // After Conectado: serve the session to its end and give the end text for
  // Desconectado. It must end soon once `estado.detenido` is set.
  virtual std::string correr(SesionAdmitida& sesion) = 0;
};

// One run per admitted connection; none means the session ends right after
// Bienvenida.
using FabricaCorrida = std::function<std::unique_ptr<CorridaSesion>(EstadoAnfitrion&)>;

}  // namespace nucleo
