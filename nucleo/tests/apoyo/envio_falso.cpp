/*
 * Replaces a session's sender, event listener and thread launcher with versions a test can watch.
 * Each keeps its records under a mutex; the two recorders also signal a condition variable on
 * every addition, so a test can wait for a state instead of sleeping.
 */
#include "apoyo/envio_falso.hpp"

namespace prueba {

nucleo::Resultado<void> EnvioFalso::enviar(nucleo::Mensaje mensaje) {
  std::function<void(const nucleo::Mensaje&)> reaccion;
  {
    std::lock_guard candado(mutex_);
    // Failed attempts count too. After fallar_desde(2), attempts 0 and 1 are recorded, while
    // attempt 2 and later ones return an error and leave no message.
    std::size_t indice = intentos_++;
    if (fallar_desde_ && indice >= *fallar_desde_)
      return nucleo::Fallo(nucleo::ErrorNucleo::de_red(nucleo::TipoRed::FinInesperado));
    mensajes_.push_back(mensaje);
    // Copied under the lock and called after it is released, so the reaction may itself call
    // enviar or mensajes without deadlocking.
    reaccion = reaccion_;
  }
  cambio_.notify_all();
  if (reaccion) reaccion(mensaje);
  return {};
}

void EnvioFalso::fallar_desde(std::size_t n) {
  std::lock_guard candado(mutex_);
  fallar_desde_ = n;
}

void EnvioFalso::al_enviar(std::function<void(const nucleo::Mensaje&)> reaccion) {
  std::lock_guard candado(mutex_);
  reaccion_ = std::move(reaccion);
}

std::vector<nucleo::Mensaje> EnvioFalso::mensajes() {
  std::lock_guard candado(mutex_);
  return mensajes_;
}

bool EnvioFalso::esperar(const std::function<bool(const std::vector<nucleo::Mensaje>&)>& listo,
                         std::chrono::milliseconds plazo) {
  std::unique_lock candado(mutex_);
  // The predicate runs with the mutex held, so it must use the list it is given and not call back
  // into this object.
  return cambio_.wait_for(candado, plazo, [&] { return listo(mensajes_); });
}

bool EnvioFalso::esperar_cuantos(std::size_t n, std::chrono::milliseconds plazo) {
  return esperar([n](const auto& m) { return m.size() >= n; }, plazo);
}

nucleo::AvisoArchivo EventosGrabados::aviso() {
  // Shares ownership of the mutex, condition and list, so the callback stays valid even after the
  // recorder is destroyed.
  return [mutex = mutex_, cambio = cambio_, eventos = eventos_](nucleo::EventoArchivo evento) {
    {
      std::lock_guard candado(*mutex);
      eventos->push_back(std::move(evento));
    }
    cambio->notify_all();
  };
}

std::vector<nucleo::EventoArchivo> EventosGrabados::eventos() {
  std::lock_guard candado(*mutex_);
  return *eventos_;
}

bool EventosGrabados::esperar(const std::function<bool(const std::vector<nucleo::EventoArchivo>&)>& listo,
                              std::chrono::milliseconds plazo) {
  std::unique_lock candado(*mutex_);
  return cambio_->wait_for(candado, plazo, [&] { return listo(*eventos_); });
}

nucleo::LanzarHilo LanzadorPrueba::lanzar() {
  return [this](std::function<void()> cuerpo) {
    std::lock_guard candado(mutex_);
    hilos_.emplace_back(std::move(cuerpo));
    return std::error_code();
  };
}

void LanzadorPrueba::unir() {
  std::vector<std::thread> hilos;
  {
    std::lock_guard candado(mutex_);
    // Takes the threads out so the joins run without the lock; a thread being joined can still
    // launch another, which waits for the next unir.
    hilos.swap(hilos_);
  }
  for (auto& h : hilos)
    if (h.joinable()) h.join();
}

void LanzadorPrueba::unir_uno(std::size_t i) {
  std::thread hilo;
  {
    std::lock_guard candado(mutex_);
    // Leaves an empty entry behind, so later indexes do not shift and lanzados still counts it;
    // unir skips it. An index out of range throws.
    hilo = std::move(hilos_.at(i));
  }
  if (hilo.joinable()) hilo.join();
}

std::size_t LanzadorPrueba::lanzados() {
  std::lock_guard candado(mutex_);
  return hilos_.size();
}

}  // namespace prueba
