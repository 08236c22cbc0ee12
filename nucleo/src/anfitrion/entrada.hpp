#pragma once
// The host's receive loop "vurno-entrada": acknowledgements and key-frame
// requests for the frame loop, input for the injector, clipboard texts for
// the watcher, file messages for the session's file part.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "archivos/anfitrion.hpp"
#include "canal/canal.hpp"
#include "control/inyector.hpp"
#include "portapapeles/buzon.hpp"

namespace nucleo {

// The session's one writer: every host thread of a session writes whole
// messages under this lock, so frames never interleave and nonces advance
// in write order.
struct EscritorCompartido {
  std::mutex m;
  Escritor escritor;
  explicit EscritorCompartido(Escritor e) : escritor(std::move(e)) {}
};

Resultado<void> enviar_con_candado(EscritorCompartido& compartido, const Mensaje& mensaje);

// The file part's way to send, through the shared writer.
class EnvioConCandado : public EnvioMensajes {
 public:
  explicit EnvioConCandado(std::shared_ptr<EscritorCompartido> e) : e_(std::move(e)) {}
  Resultado<void> enviar(Mensaje mensaje) override { return enviar_con_candado(*e_, mensaje); }

 private:
  std::shared_ptr<EscritorCompartido> e_;
};

// What the frame loop and the receive loop share.
struct SenalesSesion {
  std::atomic<bool> terminado{false};
  // The loop ended because the connection was lost rather than closed.
  std::atomic<bool> cortado{false};
  std::atomic<bool> pedir_clave{false};
  std::atomic<std::uint32_t> en_vuelo{0};

  void despertar();
  // Parks the frame loop until woken or `como_mucho` passed; a wake that
  // came just before is not missed.
  void esperar(std::chrono::milliseconds como_mucho);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool despierto_ = false;
};

struct BucleAnfitrion {
  Lector lector;
  std::optional<EmisorTextos> textos_al_portapapeles;
  std::shared_ptr<ArchivosAnfitrion> archivos;
  FabricaInyector fabrica_inyector;
  std::shared_ptr<SenalesSesion> senales;
  Rectangulo rectangulo;
  std::function<void()> ctrl_alt_supr;
  bool cambiar_meta_control = false;
  // The host's stop: once set, nothing more the viewer sends is acted on.
  const std::atomic<bool>* detenido = nullptr;
};

// The viewer's Meta and Control names exchanged (viewers whose system puts
// the command key where others have Control).
std::string cambiar_meta_control(const std::string& codigo);

// Body of "vurno-entrada": returns when the viewer leaves or the
// connection fails, after releasing every key and button still held.
void recibir_del_visor(BucleAnfitrion bucle);

}  // namespace nucleo
