#pragma once
// What the account commands work with besides `Estado`: the keyring, the
// transport, the clock, this computer's name, the switch-off of unattended
// access and the page's events. The program passes the real ones; tests
// pass fakes.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include <tl/expected.hpp>

#include "anfitrion/equipo.hpp"
#include "anfitrion/estado.hpp"
#include "cuenta/llavero.hpp"
#include "cuenta/transporte.hpp"
#include "estado/estado.hpp"
#include "estado/eventos.hpp"

namespace app {

// Switching unattended access off (revoking the machine, forgetting its
// password and enrolment, restarting a running host service); it belongs
// to host service control. It is called with `Estado::cerrojo_modos`
// already held and must not take that lock itself.
class ApagadoDesatendido {
 public:
  virtual ~ApagadoDesatendido() = default;
  virtual tl::expected<void, std::string> apagar_desatendido(Estado& estado) = 0;
};

struct EntornoCuenta {
  Estado& estado;
  Llavero& llavero;
  TransporteCuenta& transporte;
  ApagadoDesatendido& apagado;
  EmisorEventos& emisor;
  std::function<std::uint64_t()> segundos_unix = nucleo::segundos_unix_del_sistema;  // 0 before 1970
  std::function<std::string()> nombre_equipo = nucleo::nombre_equipo;
  std::stop_token parada{};
};

}  // namespace app
