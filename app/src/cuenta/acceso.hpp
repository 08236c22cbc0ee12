#pragma once
// Logging this machine in and out of an account, and the cached account
// pass. Each command runs as a task; requests block it, and no lock of
// `Estado` is held across a request or a keyring call.
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "cuenta/entorno.hpp"
#include "cuenta/paso.hpp"
#include "cuenta/secreto.hpp"
#include "estado/equipo.hpp"
#include "estado/registros.hpp"

namespace app {

using ResultadoPaso = tl::expected<PasoCuenta, std::string>;

// Below this many seconds of life left a cached pass is renewed.
inline constexpr std::uint64_t kMargenPase = 600;

// Asks the service to e-mail a code: its `message` text (even empty), else
// "Te mandamos un código.".
tl::expected<std::string, std::string> pedir_codigo(EntornoCuenta& e, std::string_view correo);

// `correo` is trimmed; `clave` and `codigo` go as typed.
ResultadoPaso entrar_en_cuenta(EntornoCuenta& e, std::string_view correo, std::string_view clave,
                               const std::optional<std::string>& factor);
ResultadoPaso verificar_acceso(EntornoCuenta& e, std::string_view correo, std::string_view codigo,
                               std::string_view clave, const std::optional<std::string>& factor, bool terminos,
                               bool novedades);

// The common end of a log-in: credential stored, pass cache emptied,
// account set and saved.
ResultadoPaso guardar_acceso(EntornoCuenta& e, const std::string& base, const Secreto& credencial, Cuenta cuenta);

// The command's reply: the step as compact JSON, or the sentence.
tl::expected<std::string, std::string> escribir_paso_cuenta(const ResultadoPaso& resultado);

// The page commands.
tl::expected<std::string, std::string> entrar(EntornoCuenta& e, std::string correo, std::string clave,
                                              std::optional<std::string> factor);
tl::expected<std::string, std::string> elegir_clave(EntornoCuenta& e, std::string correo, std::string codigo,
                                                    std::string clave, std::optional<std::string> factor,
                                                    bool terminos, bool novedades);
// Logs out; with unattended access on, switches it off first (its failure
// keeps the account).
tl::expected<EstadoEquipo, std::string> salir(EntornoCuenta& e);

// The account pass, renewed when it has 600 s or less left; none on any
// failure. A 401 forgets the credential only if it is still the one sent.
std::optional<std::string> pase_de_cuenta(EntornoCuenta& e);

}  // namespace app
