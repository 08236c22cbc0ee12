#pragma once
// Pieces for driving the host core from outside: a real viewer over loopback
// TCP, an event recorder, scaled times and counts of threads and descriptors.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "anfitrion/estado.hpp"
#include "anfitrion/servicio.hpp"
#include "canal/apreton.hpp"

namespace prueba {

using namespace std::chrono_literals;

inline const nucleo::msg::Hola HOLA_VISOR{"portátil", nucleo::CODEC_JPEG | nucleo::CODEC_H264, nucleo::SISTEMA_VISOR,
                                          nucleo::CAPACIDADES_VISOR};

// Milliseconds instead of seconds; long enough for sanitizer builds.
nucleo::TiemposAnfitrion tiempos_rapidos();

// A clock that moves only when told to.
struct RelojFalso {
  std::atomic<std::int64_t> ms{0};
  nucleo::RelojAnfitrion::time_point base = nucleo::RelojAnfitrion::now();
  std::function<nucleo::RelojAnfitrion::time_point()> funcion() {
    return [this] { return base + std::chrono::milliseconds(ms.load()); };
  }
  void avanzar(std::chrono::milliseconds d) { ms += d.count(); }
};

class Sucesos {
 public:
  nucleo::AvisoAnfitrion sumidero();
  std::vector<nucleo::SucesoAnfitrion> todos();
  // Waits until at least `n` events arrived; false after the bound.
  bool esperar(std::size_t n, std::chrono::milliseconds plazo = 10s);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<nucleo::SucesoAnfitrion> vistos_;
};

// The real viewer side of the handshake on a connected socket.
struct Visor {
  nucleo::Descriptor socket;
  std::optional<nucleo::Canal> canal;
  explicit Visor(nucleo::Descriptor s) : socket(std::move(s)) {}
  nucleo::Resultado<nucleo::msg::Bienvenida> entrar(std::string_view secreto,
                                                    const nucleo::msg::Hola& hola = HOLA_VISOR);
  // Reads the host's next message (for after Bienvenida).
  nucleo::Resultado<nucleo::Mensaje> leer();
};

// A blocking TCP connection to 127.0.0.1:puerto.
nucleo::Descriptor conectar_local(std::uint16_t puerto);
// The text the host gives this connection: "127.0.0.1:<local port>".
std::string direccion_de(int socket);

// What the kernel holds on the host's end of a loopback connection: bytes
// not yet taken by the viewer, bytes the host has not read yet.
struct ColasTcp {
  std::size_t salida = 0, entrada = 0;
};
// The host's end of the connection from the viewer socket `visor` to
// 127.0.0.1:puerto_anfitrion.
ColasTcp colas_tcp(std::uint16_t puerto_anfitrion, int visor);

// Polls `condicion` until true or the bound passes.
bool esperar_que(const std::function<bool()>& condicion, std::chrono::milliseconds plazo = 10s);

std::size_t contar_hilos();
// The thread count once it reaches `esperado`, or as it stands when the bound
// passes: a joined thread can stay listed by the kernel for a moment.
std::size_t hilos_al_asentarse(std::size_t esperado);
// The names of this process's threads, as the kernel keeps them.
std::vector<std::string> nombres_de_hilos();
std::size_t contar_descriptores();
// A thread of this name sits in a write call (blocked on a full socket).
bool hilo_escribiendo(const std::string& nombre);

// A session run for tests: Bienvenida 640x480 JPEG, then either ends at
// once with `FIN_PRUEBA`, or waits for the stop, says Adios and ends with the
// stop text.
struct CorridaPrueba : nucleo::CorridaSesion {
  enum class Modo { Termina, EsperaDetencion } modo;
  std::function<void(nucleo::SesionAdmitida&)> mirar;  // looks at the admitted session first
  explicit CorridaPrueba(Modo m) : modo(m) {}
  nucleo::Resultado<nucleo::msg::Bienvenida> preparar(const nucleo::msg::Hola& hola) override;
  std::string correr(nucleo::SesionAdmitida& sesion) override;
};
inline constexpr const char* FIN_PRUEBA = "fin de la prueba";
inline const nucleo::msg::Bienvenida BIENVENIDA_PRUEBA{"anfitrión de prueba", 640, 480, nucleo::CODEC_JPEG, 0};

nucleo::FabricaCorrida fabrica(CorridaPrueba::Modo modo, std::function<void(nucleo::SesionAdmitida&)> mirar = {});

// The wall clock every test host reads, in Unix seconds.
inline constexpr std::uint64_t AHORA_PRUEBA = 2000000000;

nucleo::ConfigAnfitrion config_base();

// One host service on an ephemeral port, stopped (and every thread joined)
// before its event recorder goes away.
struct AnfitrionPrueba {
  Sucesos sucesos;
  std::shared_ptr<nucleo::CodigoCompartido> codigo = std::make_shared<nucleo::CodigoCompartido>("123456");
  RelojFalso reloj;
  std::shared_ptr<nucleo::EstadoAnfitrion> estado;
  std::optional<nucleo::ServicioAnfitrion> servicio;

  explicit AnfitrionPrueba(nucleo::ConfigAnfitrion config = config_base(),
                           nucleo::FabricaCorrida corrida = fabrica(CorridaPrueba::Modo::EsperaDetencion),
                           nucleo::TiemposAnfitrion t = tiempos_rapidos());
  ~AnfitrionPrueba() { servicio.reset(); }

  Visor por_red_local() { return Visor(conectar_local(servicio->puerto)); }
  // As the call thread hands a relayed connection over.
  Visor por_llamada(bool desatendido, std::optional<std::string> boleto = std::nullopt);
  // The host is free for the next viewer.
  bool libre() {
    return esperar_que([&] { return !estado->ocupado; });
  }
  void detener() { nucleo::anfitrion_detener(*servicio); }
};

}  // namespace prueba
