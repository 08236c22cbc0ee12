#pragma once
// The viewer's open session: the handle `Visor`, the loop "vurno-visor"
// that reads and dispatches every host message, the writer "vurno-envio"
// behind the outgoing queue, and the operations commands use on it.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "archivos/visor.hpp"
#include "canal/apreton.hpp"
#include "canal/envio.hpp"
#include "portapapeles/acceso.hpp"
#include "portapapeles/buzon.hpp"
#include "visor/eventos.hpp"

namespace nucleo {

struct TiemposVisor {
  // A host name's look-up, then the TCP connection.
  std::chrono::milliseconds resolucion{5000};
  std::chrono::milliseconds conexion{5000};
  // How long a close waits for the writer before it shuts the connection.
  std::chrono::milliseconds gracia_cierre{250};
  TiemposApreton apreton{};
  TiemposPortapapeles portapapeles{};
  // After Bienvenida: a host that loses power ends the session with its
  // end text instead of a frozen picture.
  SondeoTcp sondeo{};
};

// Starts the viewer's clipboard thread "vurno-portapapeles" (never joined:
// it ends when the loop drops the text sender or the writer goes); false
// when it could not start.
bool lanzar_portapapeles_visor(FabricaPortapapeles fabrica, ReceptorTextos textos, std::shared_ptr<ColaEnvio> salida,
                               TiemposPortapapeles tiempos = {});

// The outgoing queue as the file part's way to send.
class EnvioCola : public EnvioMensajes {
 public:
  explicit EnvioCola(std::shared_ptr<ColaEnvio> cola) : cola_(std::move(cola)) {}
  Resultado<void> enviar(Mensaje mensaje) override { return cola_->enviar(std::move(mensaje)); }

 private:
  std::shared_ptr<ColaEnvio> cola_;
};

class Visor {
 public:
  Visor() = default;
  Visor(const Visor&) = delete;
  Visor& operator=(const Visor&) = delete;
  // Closes (once) and waits for the writer, which the shut-down connection has released.
  ~Visor();

  std::shared_ptr<std::atomic<bool>> cerrado = std::make_shared<std::atomic<bool>>(false);
  std::mutex m_salida;
  std::shared_ptr<ColaEnvio> salida;
  std::mutex m_escritor;
  std::thread escritor;
  std::shared_future<void> escritor_termino;
  std::shared_ptr<ArchivosVisor> archivos;
  // Owned until the handle goes, so a shutdown can never hit a reused descriptor.
  Descriptor socket;
  msg::Bienvenida bienvenida;
  TiemposVisor tiempos;
};

struct BucleVisor {
  Lector lector;
  std::shared_ptr<ColaEnvio> salida;
  std::optional<EmisorTextos> portapapeles;  // none without a clipboard thread
  AvisoVisor aviso;
  std::shared_ptr<std::atomic<bool>> cerrado;
  std::shared_ptr<ArchivosVisor> archivos;
  // The page's event channel is over its bound (unset: never).
  std::function<bool()> pagina_llena = {};
};

// The end text of a session whose page could not keep up with the host.
inline constexpr const char* FIN_PAGINA_LLENA =
    "El otro equipo mandó más de lo que esta ventana puede mostrar: se cerró la sesión.";

// Body of "vurno-visor": returns when the session ends, after reporting Fin.
void hilo_visor(BucleVisor bucle);

Resultado<void> enviar_a_sesion(Visor& visor, Mensaje mensaje);
Resultado<std::shared_ptr<ArchivosVisor>> exigir_archivos(Visor& visor);
void visor_cerrar(Visor& visor);
Resultado<std::uint32_t> mandar_archivo(Visor& visor, const std::filesystem::path& ruta);
// Asks the host for a listing of `ruta`; only an asked-for listing reaches
// the page.
Resultado<void> pedir_carpeta_visor(Visor& visor, const std::string& ruta);

// Only the ASCII digits of a typed code, in order.
std::string solo_digitos(std::string_view codigo);

// What an address names before anything is resolved or connected.
struct DestinoLeido {
  std::string texto;     // trimmed, as the not-found sentence quotes it
  std::string host;      // an IP address without brackets, or a name
  std::string servicio;  // the port as given, "47800" when none was
  bool literal = false;  // `host` is an IP address
  bool operator==(const DestinoLeido&) const = default;
};
DestinoLeido leer_destino(std::string_view destino);

// A connected socket to `destino` (address, address:port or host name;
// port 47800 when none is given), trimmed of Unicode white space. Names
// resolve to their first IPv4 address; one without any is not found. A
// resolver that has not answered by `tiempos.resolucion` is a time-out.
Resultado<Descriptor> conectar_a_direccion(std::string_view destino, const TiemposVisor& tiempos = {});

struct PeticionSesion {
  std::string secreto;  // the session secret as the handshake uses it; wiped
  std::string nombre;   // this computer's name, for Hola
  std::uint8_t codecs = CODEC_JPEG;

  PeticionSesion() = default;
  PeticionSesion(std::string secreto_, std::string nombre_, std::uint8_t codecs_)
      : secreto(std::move(secreto_)), nombre(std::move(nombre_)), codecs(codecs_) {}
  PeticionSesion(const PeticionSesion&) = default;
  PeticionSesion(PeticionSesion&&) = default;
  PeticionSesion& operator=(const PeticionSesion&) = default;
  PeticionSesion& operator=(PeticionSesion&&) = default;
  ~PeticionSesion();
};

// Runs the handshake on a connected socket and starts the session's threads;
// the secret is wiped as soon as the exchange has it. On failure nothing of
// the attempt is left: no thread runs and the socket is closed.
Resultado<std::unique_ptr<Visor>> iniciar_sesion_visor(Descriptor socket, PeticionSesion peticion,
                                                       std::shared_ptr<CanalesSesion> canales,
                                                       FabricaPortapapeles portapapeles = {},
                                                       const TiemposVisor& tiempos = {});

}  // namespace nucleo
