#pragma once
// The application handle the host service control needs: where events go,
// the account service and keyring, start at login, the desktop's folders,
// the clock and the host's platform pieces. The window fills it; tests
// build one without a window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "anfitrion/corrida.hpp"
#include "anfitrion/estado.hpp"
#include "cuenta/llavero.hpp"
#include "cuenta/transporte.hpp"
#include "directa/enlace_puente.hpp"
#include "estado/estado.hpp"
#include "estado/eventos.hpp"
#include "registro/registro.hpp"

namespace app {

// The desktop's entry that starts the program at login with "--al-iniciar".
class InicioAlEntrar {
 public:
  virtual ~InicioAlEntrar() = default;
  // A failure to switch, either way, is the implementation's to ignore.
  virtual void activar(bool encendido) = 0;
};

// The account pass of an own machine; empty: the account commands' cached
// pass (pase_de_cuenta).
using PaseDeCuenta = std::function<std::optional<std::string>(Estado&, std::stop_token)>;

// Lives longer than `Estado`: a running service's threads use both.
struct Aplicacion {
  std::shared_ptr<EmisorEventos> emisor;
  std::shared_ptr<TransporteCuenta> transporte;
  std::shared_ptr<Llavero> llavero;
  std::shared_ptr<InicioAlEntrar> inicio_al_entrar;
  PaseDeCuenta pase_de_cuenta;
  // The desktop's download folder; none when it reports none. Empty: asked
  // of the desktop's user folder list.
  std::function<std::optional<std::filesystem::path>()> carpeta_descargas;
  std::function<std::optional<std::string>(const char*)> entorno = variable_del_entorno;
  // Seconds since 1970; 0 for a clock before it.
  std::function<std::uint64_t()> segundos_unix = nucleo::segundos_unix_del_sistema;

  // The session run; empty: the real screen, input and clipboard.
  nucleo::FabricaCorrida corrida;
  std::uint16_t puerto = nucleo::PUERTO_RED_LOCAL;
  nucleo::TiemposAnfitrion tiempos_anfitrion{};
  encuentro::TiemposRegistro tiempos_registro{};
  encuentro::FabricaDirecta directa = encuentro::directa::fabrica_directa_quic();
};

}  // namespace app
