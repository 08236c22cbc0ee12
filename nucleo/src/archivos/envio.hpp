#pragma once
// The sending side shared by host and viewer: one "vurno-archivo" thread per
// outgoing file streams `Trozo`s of 32 KiB, never more than 8 without a
// `TrozoListo`, then drains every credit and sends `ArchivoFin`.
//
//   sender                    receiver
//   Archivo {id, nombre, n} ->
//   Trozo {id, datos} x<=8  ->
//                           <- TrozoListo {id}   (one per chunk written)
//   ArchivoFin {id, ""}     ->                   (after every credit came back)
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <variant>

#include <tl/expected.hpp>

#include "sistema/descriptor.hpp"
#include "archivos/tabla.hpp"
#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

// How a side puts one message on its session: the host writes under the
// session writer's mutex, the viewer queues for its writer thread.
class EnvioMensajes {
 public:
  virtual ~EnvioMensajes() = default;
  virtual Resultado<void> enviar(Mensaje mensaje) = 0;
};

struct TiemposArchivos {
  std::chrono::milliseconds espera_credito{30000};
  std::chrono::milliseconds intervalo_avance{150};
};

using RelojArchivos = std::function<std::chrono::steady_clock::time_point()>;

// Starts `cuerpo` on a detached thread named "vurno-archivo".
using LanzarHilo = std::function<std::error_code(std::function<void()> cuerpo)>;
std::error_code lanzar_hilo_archivo(std::function<void()> cuerpo);

// A session's "vurno-archivo" threads: at most `maximo` at once (a further
// launch fails), and all joined by `unir`, so none outlives the session and
// what its events reach.
class HilosArchivo {
 public:
  explicit HilosArchivo(std::size_t maximo) : e_(std::make_shared<Estado>()) { e_->maximo = maximo; }
  LanzarHilo lanzador();
  // Waits for every thread launched; call once nothing launches any more.
  void unir();

 private:
  struct Hilo {
    std::thread hilo;
    std::shared_ptr<std::atomic<bool>> acabado;
  };
  struct Estado {
    std::mutex m;
    std::size_t maximo = 0;
    std::vector<Hilo> hilos;
  };
  std::shared_ptr<Estado> e_;
};

// A local file opened for sending, with its size from the open file.
struct ArchivoAbierto {
  Descriptor archivo;
  std::uint64_t tamano = 0;
};
namespace apertura {
struct Sistema {
  int codigo = 0;
};
struct Carpeta {};
struct NoNormal {};  // a FIFO, a device, a socket
}  // namespace apertura
using ErrorApertura = std::variant<apertura::Sistema, apertura::Carpeta, apertura::NoNormal>;

// Never blocks, whatever the path names: a FIFO without a writer is
// refused, not waited on.
tl::expected<ArchivoAbierto, ErrorApertura> abrir_para_mandar(const std::filesystem::path& ruta);

// Everything one sending thread owns.
struct TrabajoEnvio {
  ArchivoAbierto abierto;
  std::string nombre;
  RegistroEnvio registro;
};

// The stream of one file. None on success, else the ending's text.
// `al_avanzar` (viewer only) gets the bytes sent at most every
// `intervalo_avance`, and the full size before the final `ArchivoFin`.
std::optional<std::string> mandar_trozos(TrabajoEnvio& trabajo, EnvioMensajes& envio, const TiemposArchivos& tiempos,
                                         const std::function<void(std::uint64_t)>& al_avanzar = {},
                                         const RelojArchivos& reloj = {});

}  // namespace nucleo
