#pragma once
// How the page opens a viewer session: the old one closed, the pass and the
// password chosen, the host reached by ID (through the rendezvous server and
// the relay bridge) or by address, the handshake run, the handle stored.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "cliente/tiempos.hpp"
#include "cuenta/entorno.hpp"
#include "cuenta/secreto.hpp"
#include "directa/enlace_puente.hpp"
#include "portapapeles/acceso.hpp"
#include "visor/eventos.hpp"
#include "visor/sesion.hpp"

namespace app {

// The reply of a session that opened.
struct Sesion {
  std::string nombre;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  bool por_servidor = false;
  std::string codec;  // "h264" or "jpeg"
  bool archivos = false;
  bool ctrl_alt_supr = false;

  bool operator==(const Sesion&) const = default;
};
nlohmann::ordered_json sesion_json(const Sesion& sesion);

// The failure, with what the page must ask before it tries again.
struct FalloConexion {
  std::string mensaje;
  bool cuenta = false;  // the account pass was refused
  bool clave = false;   // the unattended password is missing or wrong
  bool turno = false;   // a technician work period is needed or ended

  bool operator==(const FalloConexion&) const = default;
};
nlohmann::ordered_json fallo_json(const FalloConexion& fallo);

inline constexpr const char* kEscribeLaClave = "Escribe la clave de ese equipo.";
inline constexpr const char* kEntraComoTecnico =
    "Este equipo es de una empresa: para conectarte a otros, entra como técnico con tu correo y tu clave.";
inline constexpr const char* kFaltaServidor =
    "Para entrar con un ID hace falta un servidor de encuentro (en Ajustes).";
// A cached technician pass is renewed when this many seconds or fewer remain.
inline constexpr std::uint64_t kMargenPaseTecnico = 60;

// The arguments of `conectar`.
struct PedidoConexion {
  std::string destino;  // a device ID or an address
  Secreto codigo;       // the access code or the unattended password
  std::uint8_t codecs = nucleo::CODEC_JPEG;
  bool desatendido = false;
  bool recordar = false;
};

// What the program passes for real and tests scale down.
struct PiezasConexion {
  nucleo::FabricaPortapapeles portapapeles;  // empty: no clipboard thread
  encuentro::FabricaDirecta directa = encuentro::directa::fabrica_directa_quic();
  nucleo::TiemposVisor tiempos{};
  encuentro::TiemposEncuentro encuentro{};
};

// Blocks while it connects: never on the main thread. On success the new
// handle is in `Estado::sesion_visor`; on failure nothing of the attempt is
// left (no thread, socket or handle).
tl::expected<Sesion, FalloConexion> conectar_visor(EntornoCuenta& e, PedidoConexion pedido,
                                                   nucleo::CanalesPagina canales, const PiezasConexion& piezas = {});

}  // namespace app
