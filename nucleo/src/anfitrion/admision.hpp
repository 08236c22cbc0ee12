#pragma once
// Which secret a viewer must prove, and what a wrong one costs.
//
//   local network, or a call without "unattended": the current access code
//   unattended: switched off? -> locked out? -> password, or the permit's password
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "anfitrion/estado.hpp"

namespace nucleo {

struct Admision {
  ModoAdmision modo = ModoAdmision::Codigo;
  std::string secreto;
  std::optional<Boleto> boleto;

  Admision() = default;
  Admision(Admision&&) = default;
  Admision& operator=(Admision&&) = default;
  ~Admision() { borrar_texto(secreto); }
};

// The secret of this connection, or the refusal sentence to send before any
// handshake. Only a bad permit counts as a failure here.
tl::expected<Admision, std::string> admitir(EstadoAnfitrion& estado, bool desatendido,
                                            const std::optional<std::string>& boleto);

// The viewer proved another secret: count it and give the mode's sentence.
std::string anotar_llave_distinta(EstadoAnfitrion& estado, ModoAdmision modo);
// The viewer's Hola opened: the mode's run of failures is over.
void anotar_acierto(EstadoAnfitrion& estado, ModoAdmision modo);

}  // namespace nucleo
