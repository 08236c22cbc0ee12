#pragma once
// The viewer's outgoing queue and its writer thread "vurno-envio": every
// thread of a viewer session sends through the queue, one thread writes.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "canal/canal.hpp"

namespace nucleo {

inline constexpr std::size_t LIMITE_COLA_ENVIO = 64u << 20;
// What a send after the end of the session answers, wherever it was made.
inline constexpr std::string_view SESION_TERMINO = "La sesión ya terminó.";

class ColaEnvio {
 public:
  explicit ColaEnvio(std::size_t limite_bytes = LIMITE_COLA_ENVIO) : limite_(limite_bytes) {}

  // Never blocks. Fails once the writer has stopped, or when more than the
  // limit is waiting (the session cannot keep up and must end).
  Resultado<void> enviar(Mensaje mensaje);

  // Every sender is done: the writer stops after what is already queued.
  void cerrar();

  // Writer side: the next message, or nothing once closed and empty.
  std::optional<Mensaje> esperar();
  // Writer side: the writer stopped; later sends fail.
  void soltar_recepcion();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::pair<Mensaje, std::size_t>> cola_;
  std::size_t bytes_ = 0;
  std::size_t limite_;
  bool cerrada_ = false;
  bool sin_receptor_ = false;
};

// Body of "vurno-envio": writes until the queue closes, a write fails, or
// after writing Adios. Then it releases the queue and the writer.
void hilo_envio(ColaEnvio& cola, Escritor escritor);

// Starts the named thread; the queue must outlive it.
std::thread iniciar_hilo_envio(ColaEnvio& cola, Escritor escritor);

}  // namespace nucleo
