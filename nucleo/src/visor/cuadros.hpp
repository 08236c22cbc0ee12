#pragma once
// Pictures waiting for a slow page, bounded: for JPEG only the newest
// undelivered picture is kept; for H.264, past a small backlog everything
// queued is dropped, delta units are skipped until the next key unit, and
// one key frame is asked for. The host's pacing stays as it is: every frame
// was already acknowledged when it was read.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "protocolo/mensaje.hpp"

namespace nucleo {

inline constexpr std::size_t ATRASO_MAXIMO_VIDEO = 8;

class ColaCuadros {
 public:
  explicit ColaCuadros(std::function<void()> pedir_clave, std::size_t atraso_maximo = ATRASO_MAXIMO_VIDEO)
      : pedir_clave_(std::move(pedir_clave)), atraso_maximo_(atraso_maximo) {}

  // One "cuadros" message (kind byte first). False once closed.
  bool poner(Bytes mensaje);
  // The page's side: the next message, or nothing after `espera` or once
  // closed and empty.
  std::optional<Bytes> tomar(std::chrono::milliseconds espera);
  void cerrar();
  std::size_t pendientes();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Bytes> cola_;
  std::function<void()> pedir_clave_;
  std::size_t atraso_maximo_;
  bool esperando_clave_ = false;
  bool cerrada_ = false;
};

}  // namespace nucleo
