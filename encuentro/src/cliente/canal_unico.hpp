#pragma once
// A one-shot channel: a network task answers exactly once; the caller that
// waits learns either the answer or that the task ended without one.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace encuentro {

// What a waiting caller reports when its task ended without answering.
inline constexpr const char* kTareaSinRespuesta = "la tarea de red terminó sin responder";

// A task that ended without answering is a broken invariant, not a user
// error: an operation that cannot go on without the answer throws this,
// which ends it.
struct TareaSinRespuesta : std::logic_error {
  TareaSinRespuesta() : std::logic_error(kTareaSinRespuesta) {}
};

namespace detalle {
template <class T>
struct EstadoCanal {
  std::mutex mutex;
  std::condition_variable cambio;
  std::optional<T> valor;
  bool cerrado = false;   // the sender is gone (answered or not)
  bool sin_oyente = false;  // the receiver is gone
};
}  // namespace detalle

template <class T>
class Enviador {
 public:
  explicit Enviador(std::shared_ptr<detalle::EstadoCanal<T>> estado) : estado_(std::move(estado)) {}
  Enviador(Enviador&&) noexcept = default;
  Enviador& operator=(Enviador&& otro) noexcept {
    if (this != &otro) {
      cerrar();
      estado_ = std::move(otro.estado_);
    }
    return *this;
  }
  ~Enviador() { cerrar(); }

  // False when nobody waits any more; the value is then dropped here, which
  // closes any socket it holds.
  bool enviar(T valor) {
    auto estado = std::move(estado_);
    if (!estado) return false;
    std::unique_lock bloqueo(estado->mutex);
    estado->cerrado = true;
    if (estado->sin_oyente) {
      bloqueo.unlock();
      return false;
    }
    estado->valor.emplace(std::move(valor));
    bloqueo.unlock();
    estado->cambio.notify_all();
    return true;
  }

  bool hay_oyente() const {
    if (!estado_) return false;
    std::lock_guard bloqueo(estado_->mutex);
    return !estado_->sin_oyente;
  }

 private:
  void cerrar() {
    auto estado = std::move(estado_);
    if (!estado) return;
    {
      std::lock_guard bloqueo(estado->mutex);
      estado->cerrado = true;
    }
    estado->cambio.notify_all();
  }

  std::shared_ptr<detalle::EstadoCanal<T>> estado_;
};

template <class T>
class Receptor {
 public:
  explicit Receptor(std::shared_ptr<detalle::EstadoCanal<T>> estado) : estado_(std::move(estado)) {}
  Receptor(Receptor&&) noexcept = default;
  Receptor& operator=(Receptor&&) = delete;
  ~Receptor() {
    if (!estado_) return;
    std::optional<T> resto;
    {
      std::lock_guard bloqueo(estado_->mutex);
      estado_->sin_oyente = true;
      resto = std::move(estado_->valor);
    }
    // `resto` is dropped outside the lock.
  }

  // The answer, or none when the sender ended without one.
  std::optional<T> esperar() {
    std::unique_lock bloqueo(estado_->mutex);
    estado_->cambio.wait(bloqueo, [&] { return estado_->valor.has_value() || estado_->cerrado; });
    std::optional<T> valor = std::move(estado_->valor);
    estado_->valor.reset();
    return valor;
  }

 private:
  std::shared_ptr<detalle::EstadoCanal<T>> estado_;
};

template <class T>
std::pair<Enviador<T>, Receptor<T>> canal_unico() {
  auto estado = std::make_shared<detalle::EstadoCanal<T>>();
  return {Enviador<T>(estado), Receptor<T>(estado)};
}

}  // namespace encuentro
