#include "comandos/llamada.hpp"

namespace app {

Respuesta::Respuesta(Entrega entrega) : c_(std::make_shared<Compartida>()) { c_->entrega = std::move(entrega); }

Respuesta::Compartida::~Compartida() {
  if (!hecha.exchange(true) && entrega) entrega({false, FRASE_SIN_RESPUESTA});
}

bool Respuesta::contestar(Contestacion c) {
  if (!c_ || c_->hecha.exchange(true)) return false;
  if (c_->entrega) c_->entrega(std::move(c));
  return true;
}

void Respuesta::responder(Json valor) { contestar({true, std::move(valor)}); }
void Respuesta::fallar(Json error) { contestar({false, std::move(error)}); }
bool Respuesta::respondida() const { return !c_ || c_->hecha.load(); }

}  // namespace app
