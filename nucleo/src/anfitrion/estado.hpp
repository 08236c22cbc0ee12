#pragma once
// The host service's shared record: every host thread holds it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "anfitrion/codigo.hpp"
#include "anfitrion/config.hpp"
#include "anfitrion/corrida.hpp"
#include "anfitrion/suceso.hpp"
#include "canal/apreton.hpp"

namespace nucleo {

// Whole seconds since the Unix epoch; 0 when the clock reads before it.
std::uint64_t segundos_unix_del_sistema();

// Monotonic: the lock-out must not move with the wall clock.
using RelojAnfitrion = std::chrono::steady_clock;

inline constexpr std::uint32_t FALLOS_TOLERADOS = 4;  // the 5th in a row costs

struct TiemposAnfitrion {
  TiemposApreton apreton{};  // handshake reads, the pause before a wrong-secret refusal, refusals
  // The busy refusal runs on the listener: its drain has an overall bound.
  TiemposRechazo rechazo_ocupado{std::chrono::milliseconds(500), std::chrono::milliseconds(1000)};
  std::chrono::seconds bloqueo{600};                 // unattended lock-out
  // Wrong secrets in a row, from any source, double the pause before their
  // refusal (from apreton.espera_llave_distinta) up to this; a success or
  // this long without a wrong secret brings it back to the first step.
  std::chrono::milliseconds pausa_maxima{30000};
  std::chrono::milliseconds calma_pausas{60000};
  std::chrono::milliseconds espera_escucha{100};     // listener's idle step
  // A stop gives running sessions this long to say Adios; then their sockets
  // are cut, whatever a viewer that does not read is holding.
  std::chrono::milliseconds gracia_adios{500};
  std::function<RelojAnfitrion::time_point()> reloj = [] { return RelojAnfitrion::now(); };  // for the lock-out
  std::function<std::uint64_t()> segundos_unix = segundos_unix_del_sistema;  // permit expiry
};

// Connections being admitted or refused, and running sessions. Stopping shuts
// the first down at once and the sessions' reading side (no input is taken
// after the stop), so no read outlasts the stop; `cortar_todos` then cuts
// whatever a session still writes.
class EnEspera {
 public:
  class Anotacion {
   public:
    Anotacion() = default;
    Anotacion(EnEspera* registro, std::uint64_t id) : registro_(registro), id_(id) {}
    Anotacion(Anotacion&& o) noexcept : registro_(std::exchange(o.registro_, nullptr)), id_(o.id_) {}
    Anotacion& operator=(Anotacion&&) = delete;
    ~Anotacion() { soltar(); }
    explicit operator bool() const { return registro_ != nullptr; }
    void soltar() {
      if (registro_) std::exchange(registro_, nullptr)->quitar(id_);
    }
    // The connection was admitted: a stop shuts only its reading side first.
    void en_sesion() {
      if (registro_) registro_->pasar_a_sesion(id_);
    }

   private:
    EnEspera* registro_ = nullptr;
    std::uint64_t id_ = 0;
  };

  // Keeps a duplicate of the socket until the note is dropped. An empty note
  // means the service is stopping (or no descriptor was left): drop the
  // connection.
  Anotacion anotar(int socket);
  void despertar_todos();
  void cortar_todos();

 private:
  struct Anotado {
    std::uint64_t id;
    Descriptor socket;
    bool sesion = false;
  };
  void quitar(std::uint64_t id);
  void pasar_a_sesion(std::uint64_t id);
  std::mutex m_;
  bool despiertos_ = false;
  std::uint64_t siguiente_ = 0;
  std::vector<Anotado> sockets_;
};

struct HiloSesion {
  std::thread hilo;
  std::shared_ptr<std::atomic<bool>> acabado;  // set as the thread's last step
};

struct EstadoAnfitrion {
  EstadoAnfitrion(ConfigAnfitrion config, std::shared_ptr<CodigoCompartido> codigo, AvisoAnfitrion aviso,
                  TiemposAnfitrion tiempos = {});
  ~EstadoAnfitrion();
  EstadoAnfitrion(const EstadoAnfitrion&) = delete;
  EstadoAnfitrion& operator=(const EstadoAnfitrion&) = delete;

  // Waits up to `como_mucho` for the stop; true once stopped.
  bool esperar_detencion(std::chrono::milliseconds como_mucho);
  // Wakes whoever waits on the stop or on the end of a session.
  void avisar_cambio();

  // Raises one event, when the shell gave a sink.
  void avisar(const SucesoAnfitrion& suceso) const {
    if (aviso) aviso(suceso);
  }

  const ConfigAnfitrion config;
  const std::shared_ptr<CodigoCompartido> codigo;
  // Set before the service starts; the capture, input and clipboard factories
  // join here with their modules.
  std::function<std::uint8_t()> fuente_bloqueo;  // none on this platform
  std::function<void()> ctrl_alt_supr;           // none on this platform
  AvisoAnfitrion aviso;
  FabricaCorrida fabrica_corrida;

  std::mutex mutex_bloqueo;
  std::optional<RelojAnfitrion::time_point> bloqueo_hasta;
  std::mutex mutex_hilos;
  std::vector<HiloSesion> hilos_sesion;
  std::mutex mutex_pausas;
  std::uint32_t secretos_errados = 0;  // in a row, for the growing pause
  std::optional<RelojAnfitrion::time_point> ultimo_errado;
  std::atomic<std::uint32_t> fallos_codigo{0};
  std::atomic<std::uint32_t> fallos_clave{0};
  std::atomic<bool> detenido{false};  // never cleared; notified when set
  // Guards nothing but the waits on `detenido` and on sessions' ends.
  std::mutex mutex_cambio;
  std::condition_variable cambio;
  std::atomic<bool> ocupado{false};   // one session at a time

  const TiemposAnfitrion tiempos;
  EnEspera en_espera;
};

// One wrong access code; the 5th in a row draws a new code (CodigoNuevo).
void anotar_codigo_equivocado(EstadoAnfitrion& estado);
// One wrong unattended password or bad permit; the 5th in a row locks
// unattended access out.
void anotar_clave_equivocada(EstadoAnfitrion& estado);
// One more wrong secret in a row: the pause before its refusal (1, 2, 4, 8 s
// and so on, at most `pausa_maxima`).
std::chrono::milliseconds pausa_llave_distinta(EstadoAnfitrion& estado);
// A secret was right: the next wrong one pauses the first step again.
void olvidar_pausas(EstadoAnfitrion& estado);

}  // namespace nucleo
