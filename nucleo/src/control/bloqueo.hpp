#pragma once
// The lock-state watcher, "vurno-bloqueo": tells the viewer when this
// machine's screen becomes locked or protected, and when it is free again.
// It runs only where a lock-state source exists and the viewer asked for
// the reports.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "protocolo/enviar.hpp"
#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

struct TiemposBloqueo {
  std::chrono::milliseconds sondeo{500};
};

// The screen's current lock reason.
using FuenteBloqueo = std::function<MotivoBloqueo()>;

// Parks a thread for a while; a ring wakes it early, even one rung just
// before it parked.
class Timbre {
 public:
  void tocar() {
    {
      std::lock_guard l(m_);
      tocado_ = true;
    }
    cv_.notify_all();
  }
  void esperar(std::chrono::milliseconds como_mucho) {
    std::unique_lock l(m_);
    cv_.wait_for(l, como_mucho, [&] { return tocado_; });
    tocado_ = false;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool tocado_ = false;
};

// Polls `fuente` until the service stops (`detenido`) or the session ends
// (`terminado`, then a ring of `timbre`). Each change is sent as Bloqueo
// and then raised through `avisar`; a failed send ends the watcher.
void vigilar_bloqueo(const FuenteBloqueo& fuente, const EnviarMensaje& enviar,
                     const std::function<void(MotivoBloqueo)>& avisar, const std::atomic<bool>& detenido,
                     const std::atomic<bool>& terminado, Timbre& timbre, const TiemposBloqueo& tiempos = {});

}  // namespace nucleo
