#include "portapapeles/buzon.hpp"

#include "portapapeles/acceso.hpp"

namespace nucleo {

std::pair<EmisorTextos, ReceptorTextos> canal_textos() {
  auto e = std::make_shared<detalle::EstadoBuzon>();
  return {EmisorTextos(e), ReceptorTextos(e)};
}

EmisorTextos& EmisorTextos::operator=(EmisorTextos&& o) noexcept {
  if (this != &o) {
    cerrar();
    e_ = std::move(o.e_);
  }
  return *this;
}

void EmisorTextos::cerrar() {
  if (!e_) return;
  {
    std::lock_guard l(e_->m);
    e_->sin_emisor = true;
  }
  e_->cv.notify_all();
  e_.reset();
}

bool EmisorTextos::enviar(std::string texto) {
  if (!e_ || texto.empty() || texto.size() > LIMITE_TEXTO) return false;
  {
    std::lock_guard l(e_->m);
    if (e_->sin_receptor) return false;
    e_->pendiente = std::move(texto);
  }
  e_->cv.notify_all();
  return true;
}

ReceptorTextos& ReceptorTextos::operator=(ReceptorTextos&& o) noexcept {
  if (this != &o) {
    cerrar();
    e_ = std::move(o.e_);
  }
  return *this;
}

void ReceptorTextos::cerrar() {
  if (!e_) return;
  {
    std::lock_guard l(e_->m);
    e_->sin_receptor = true;
    e_->pendiente.reset();
  }
  e_.reset();  // may be the last share: the lock must be free by now
}

TextoRemoto ReceptorTextos::esperar_hasta(std::chrono::steady_clock::time_point hasta) {
  if (!e_) return {TextoRemoto::Estado::Cerrado, {}};
  std::unique_lock l(e_->m);
  e_->cv.wait_until(l, hasta, [&] { return e_->pendiente.has_value() || e_->sin_emisor; });
  if (e_->pendiente) {
    TextoRemoto r{TextoRemoto::Estado::Llego, std::move(*e_->pendiente)};
    e_->pendiente.reset();
    return r;
  }
  if (e_->sin_emisor) return {TextoRemoto::Estado::Cerrado, {}};
  return {};
}

}  // namespace nucleo
