#include "visor/cuadros.hpp"

#include <algorithm>

#include "visor/eventos.hpp"

namespace nucleo {

namespace {
bool es_tipo(const Bytes& b, TipoCuadro t) { return !b.empty() && b[0] == static_cast<std::uint8_t>(t); }
bool es_video(const Bytes& b) { return es_tipo(b, TipoCuadro::Delta) || es_tipo(b, TipoCuadro::Clave); }
}  // namespace

bool ColaCuadros::poner(Bytes mensaje) {
  bool pedir = false;
  {
    std::lock_guard l(m_);
    if (cerrada_) return false;
    if (es_tipo(mensaje, TipoCuadro::Jpeg)) {
      std::erase_if(cola_, [](const Bytes& b) { return es_tipo(b, TipoCuadro::Jpeg); });
    } else if (es_tipo(mensaje, TipoCuadro::Clave)) {
      esperando_clave_ = false;
    } else if (es_tipo(mensaje, TipoCuadro::Delta)) {
      if (esperando_clave_) return true;
      auto atraso = static_cast<std::size_t>(std::count_if(cola_.begin(), cola_.end(), es_video));
      if (atraso >= atraso_maximo_) {
        std::erase_if(cola_, es_video);
        esperando_clave_ = true;
        pedir = true;
      }
    }
    if (!pedir) cola_.push_back(std::move(mensaje));
  }
  if (pedir) {
    if (pedir_clave_) pedir_clave_();
  } else {
    cv_.notify_one();
  }
  return true;
}

std::optional<Bytes> ColaCuadros::tomar(std::chrono::milliseconds espera) {
  std::unique_lock l(m_);
  cv_.wait_for(l, espera, [&] { return !cola_.empty() || cerrada_; });
  if (cola_.empty()) return std::nullopt;
  Bytes b = std::move(cola_.front());
  cola_.pop_front();
  return b;
}

void ColaCuadros::cerrar() {
  {
    std::lock_guard l(m_);
    cerrada_ = true;
  }
  cv_.notify_all();
}

std::size_t ColaCuadros::pendientes() {
  std::lock_guard l(m_);
  return cola_.size();
}

}  // namespace nucleo
