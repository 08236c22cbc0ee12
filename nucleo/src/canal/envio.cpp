/*
 * Queues a session's outgoing messages under a byte limit and writes them to the connection from
 * one thread. enviar adds each message's weight to bytes_, and esperar subtracts that same stored
 * weight as it hands the message to hilo_envio. One mutex guards the queue, the total and both end
 * flags.
 */
#include "canal/envio.hpp"

#include "sistema/hilos.hpp"

namespace nucleo {

namespace {

// The flat 64 makes small messages count towards the limit too; a Trozo with 1000 bytes of datos
// weighs 1064.
std::size_t peso(const Mensaje& m) {
  constexpr std::size_t BASE = 64;
  return std::visit(
      [](const auto& v) -> std::size_t {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, msg::Trozo> || std::is_same_v<T, msg::Video>) return BASE + v.datos.size();
        else if constexpr (std::is_same_v<T, msg::Cuadro>) return BASE + v.jpeg.size();
        else if constexpr (std::is_same_v<T, msg::Portapapeles>) return BASE + v.texto.size();
        else return BASE;
      },
      m);
}

}  // namespace

Resultado<void> ColaEnvio::enviar(Mensaje mensaje) {
  // Must come before the move into cola_, which may leave the payload empty.
  std::size_t p = peso(mensaje);
  {
    std::lock_guard l(m_);
    if (sin_receptor_ || cerrada_)
      return Fallo(ErrorNucleo::rechazado(std::string(SESION_TERMINO)));
    if (bytes_ + p > limite_)
      return Fallo(ErrorNucleo{TipoError::Red, "hay demasiados datos esperando para salir", TipoRed::Sistema, ENOBUFS});
    bytes_ += p;
    cola_.emplace_back(std::move(mensaje), p);
  }
  cv_.notify_one();
  return {};
}

void ColaEnvio::cerrar() {
  {
    std::lock_guard l(m_);
    cerrada_ = true;
  }
  cv_.notify_all();
}

std::optional<Mensaje> ColaEnvio::esperar() {
  std::unique_lock l(m_);
  cv_.wait(l, [&] { return !cola_.empty() || cerrada_; });
  if (cola_.empty()) return std::nullopt;
  auto [m, p] = std::move(cola_.front());
  cola_.pop_front();
  bytes_ -= p;
  return std::move(m);
}

void ColaEnvio::soltar_recepcion() {
  std::lock_guard l(m_);
  sin_receptor_ = true;
  cola_.clear();
  bytes_ = 0;
}

void hilo_envio(ColaEnvio& cola, Escritor escritor) {
  while (auto m = cola.esperar()) {
    if (!escribir_mensaje(escritor, *m)) break;
    if (es<msg::Adios>(*m)) break;
  }
  // Reached from both breaks and from a closed queue, so after a failed write senders get an error
  // instead of filling a queue nobody drains.
  cola.soltar_recepcion();
  // The writer's descriptor closes and its key is wiped here, when it drops.
}

std::thread iniciar_hilo_envio(ColaEnvio& cola, Escritor escritor) {
  return std::thread([&cola, e = std::move(escritor)]() mutable {
    nombrar_hilo("vurno-envio");
    hilo_envio(cola, std::move(e));
  });
}

}  // namespace nucleo
