#pragma once
// Host service control: sharing on and off, restarts, the unattended part,
// the device pass of an enrolled machine and the received-files folder.
//
// The slot `servicio_anfitrion` stays locked for a whole stop and start, so
// two of them never interleave; a reply built inside reads the running state
// it already knows. The service's threads never take the slot.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "cuenta/entorno.hpp"
#include "estado/equipo.hpp"
#include "estado/estado.hpp"
#include "servicio/aplicacion.hpp"

namespace app {

inline constexpr std::string_view NOMBRE_RECIBIDOS = "Brelm Vurno";
// A device pass is renewed when this many seconds or fewer remain.
inline constexpr std::uint64_t MARGEN_PASE = 600;

using RespuestaEquipo = tl::expected<EstadoEquipo, std::string>;

// `guardar_servidor` refuses a server text that is more than a server.
inline constexpr const char* FRASE_SERVIDOR_CON_RUTA =
    "Escribe solo el nombre o la dirección IP del servidor, con su puerto si hace falta: sin rutas ni «?», «#» o «@».";
inline constexpr const char* FRASE_SERVIDOR_LARGO = "Ese nombre de servidor es demasiado largo.";

// The commands.
RespuestaEquipo compartir(Aplicacion& aplicacion, Estado& estado, bool activo);
RespuestaEquipo guardar_servidor(Aplicacion& aplicacion, Estado& estado, std::string_view servidor);
std::string renovar_codigo(Estado& estado);

// Builds and starts a service from `Estado` and the keyring; a failed start
// leaves nothing running, its error worded by frase_de_error.
tl::expected<ServicioEnMarcha, std::string> iniciar_servicio(Aplicacion& aplicacion, Estado& estado);
// Stops the service when one runs, then starts one in any case.
tl::expected<void, std::string> reiniciar_servicio(Aplicacion& aplicacion, Estado& estado);
// Revokes unattended access at the service (fire and forget), forgets it
// here and restarts a running service without it. The caller holds
// `cerrojo_modos`.
tl::expected<void, std::string> apagar_desatendido(Aplicacion& aplicacion, Estado& estado);
// The pass for the registration: the account's on an own machine, the
// cached or renewed device pass on an enrolled one.
std::optional<std::string> proveer_pase(Aplicacion& aplicacion, Estado& estado, bool es_empresa,
                                        std::stop_token parada = {});
// Switching unattended access off for the account commands (log-out).
class ApagadoDeServicio : public ApagadoDesatendido {
 public:
  explicit ApagadoDeServicio(Aplicacion& aplicacion) : aplicacion_(aplicacion) {}
  tl::expected<void, std::string> apagar_desatendido(Estado& estado) override;

 private:
  Aplicacion& aplicacion_;
};

// The download folder, else TMPDIR, else "/tmp", with "Brelm Vurno".
std::filesystem::path carpeta_recibidos(const Aplicacion& aplicacion);

}  // namespace app
