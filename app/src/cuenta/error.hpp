#pragma once
// What an account-service reply turns into when it is not a result, and the
// sentence the page shows for it.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace app {

// In this order; the three with a text carry the reply's `message` or a
// fixed sentence, `MensajeServidor` the reply's `message` as is.
enum class TipoErrorCuenta {
  Inalcanzable,
  SesionVencida,
  TurnoCerrado,
  FaltanTerminos,
  FaltaFactor,
  ActivarFactor,
  MensajeServidor,
};

struct ErrorCuenta {
  TipoErrorCuenta tipo = TipoErrorCuenta::Inalcanzable;
  std::string texto;  // TurnoCerrado, FaltaFactor, ActivarFactor, MensajeServidor

  bool operator==(const ErrorCuenta&) const = default;
};

inline constexpr std::string_view kSinCuentas = "Este servidor de encuentro no tiene cuentas.";
inline constexpr std::string_view kFraseInalcanzable =
    "No se pudo llegar a tu cuenta de Brelm Vurno. Revisa tu conexión a internet.";

std::string frase_de_error_cuenta(const ErrorCuenta& error);

// One reply as the transport delivered it: a status line was seen (its
// body none when it could not be read whole or ran over the cap), or the
// request never got that far.
struct RespuestaHttp {
  long estado = 0;
  std::optional<std::string> cuerpo;
};
using ResultadoHttp = tl::expected<RespuestaHttp, ErrorCuenta>;

inline constexpr std::size_t kCuerpoMaximo = 10485760;  // 10 MiB

// JSON as the service sends it: anything unreadable is null; never throws.
nlohmann::json leer_json(std::string_view texto);

// Status and body to a JSON result or one error record.
tl::expected<nlohmann::json, ErrorCuenta> leer_respuesta_cuenta(const ResultadoHttp& resultado);

}  // namespace app
