#pragma once
// The peer's clipboard texts on their way to the clipboard thread. Only the
// newest text waiting is kept: a peer that copies faster than the
// clipboard takes them cannot grow memory, and nothing but the newest
// matters. Dropping the sending end closes the channel.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace nucleo {

namespace detalle {
struct EstadoBuzon {
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> pendiente;
  bool sin_emisor = false, sin_receptor = false;
};
}  // namespace detalle

class EmisorTextos {
 public:
  EmisorTextos(EmisorTextos&&) = default;
  EmisorTextos& operator=(EmisorTextos&& o) noexcept;
  ~EmisorTextos() { cerrar(); }

  // Texts outside 1 byte..1 MiB are dropped here; false also once the
  // receiving thread has ended.
  bool enviar(std::string texto);

 private:
  friend std::pair<EmisorTextos, class ReceptorTextos> canal_textos();
  explicit EmisorTextos(std::shared_ptr<detalle::EstadoBuzon> e) : e_(std::move(e)) {}
  void cerrar();
  std::shared_ptr<detalle::EstadoBuzon> e_;
};

struct TextoRemoto {
  enum class Estado { Llego, Nada, Cerrado };
  Estado estado = Estado::Nada;
  std::string texto;
};

class ReceptorTextos {
 public:
  ReceptorTextos(ReceptorTextos&&) = default;
  ReceptorTextos& operator=(ReceptorTextos&& o) noexcept;
  ~ReceptorTextos() { cerrar(); }

  // A text that is waiting is handed over even after the sender went.
  TextoRemoto esperar_hasta(std::chrono::steady_clock::time_point hasta);

 private:
  friend std::pair<EmisorTextos, ReceptorTextos> canal_textos();
  explicit ReceptorTextos(std::shared_ptr<detalle::EstadoBuzon> e) : e_(std::move(e)) {}
  void cerrar();
  std::shared_ptr<detalle::EstadoBuzon> e_;
};

std::pair<EmisorTextos, ReceptorTextos> canal_textos();

}  // namespace nucleo
