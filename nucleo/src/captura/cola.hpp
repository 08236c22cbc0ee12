#pragma once
// An unbounded first-in first-out channel between two threads, with one
// sending and one receiving end. Dropping the sender closes the channel
// once its queue is drained; dropping the receiver makes later sends fail,
// so neither side can wait on a partner that has gone.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace nucleo {

namespace detalle {
template <class T>
struct EstadoCola {
  std::mutex candado;
  std::condition_variable hay_algo;
  std::deque<T> cola;
  bool emisor_vivo = true;
  bool receptor_vivo = true;
};
}  // namespace detalle

template <class T>
class Emisor {
 public:
  Emisor() = default;
  explicit Emisor(std::shared_ptr<detalle::EstadoCola<T>> estado) : estado_(std::move(estado)) {}
  Emisor(Emisor&&) noexcept = default;
  Emisor& operator=(Emisor&& otro) noexcept {
    if (this != &otro) {
      cerrar();
      estado_ = std::move(otro.estado_);
    }
    return *this;
  }
  ~Emisor() { cerrar(); }

  // False when the receiver has gone (the value is dropped).
  bool enviar(T valor) {
    if (!estado_) return false;
    {
      std::lock_guard g(estado_->candado);
      if (!estado_->receptor_vivo) return false;
      estado_->cola.push_back(std::move(valor));
    }
    estado_->hay_algo.notify_one();
    return true;
  }

  void cerrar() {
    if (!estado_) return;
    {
      std::lock_guard g(estado_->candado);
      estado_->emisor_vivo = false;
    }
    estado_->hay_algo.notify_all();
    estado_.reset();
  }

 private:
  std::shared_ptr<detalle::EstadoCola<T>> estado_;
};

template <class T>
class Receptor {
 public:
  Receptor() = default;
  explicit Receptor(std::shared_ptr<detalle::EstadoCola<T>> estado) : estado_(std::move(estado)) {}
  Receptor(Receptor&&) noexcept = default;
  Receptor& operator=(Receptor&& otro) noexcept {
    if (this != &otro) {
      cerrar();
      estado_ = std::move(otro.estado_);
    }
    return *this;
  }
  ~Receptor() { cerrar(); }

  // Blocks for the next value; nothing once the sender has gone and the
  // queue is empty.
  std::optional<T> recibir() {
    if (!estado_) return std::nullopt;
    std::unique_lock g(estado_->candado);
    estado_->hay_algo.wait(g, [&] { return !estado_->cola.empty() || !estado_->emisor_vivo; });
    if (estado_->cola.empty()) return std::nullopt;
    T valor = std::move(estado_->cola.front());
    estado_->cola.pop_front();
    return valor;
  }

  void cerrar() {
    if (!estado_) return;
    std::deque<T> restos;
    {
      std::lock_guard g(estado_->candado);
      estado_->receptor_vivo = false;
      restos.swap(estado_->cola);
    }
    estado_.reset();
  }

 private:
  std::shared_ptr<detalle::EstadoCola<T>> estado_;
};

template <class T>
std::pair<Emisor<T>, Receptor<T>> crear_cola() {
  auto estado = std::make_shared<detalle::EstadoCola<T>>();
  return {Emisor<T>(estado), Receptor<T>(estado)};
}

}  // namespace nucleo
