#pragma once
// The access permit: a text made by the account service for one machine,
// travelling as hex with the call.
//
//   "vurno-boleto/1" SP token (SP token)*     token = key "=" value | other
//   keys read: vence, cuenta, anfitrion (u64 decimal), correo (text)
//
// The session password is HMAC-SHA256 over the whole decoded text under the
// machine's permit key, so both sides hold it without ever sending it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace nucleo {

inline constexpr std::string_view ETIQUETA_BOLETO = "vurno-boleto/1";
// A permit stays good this long past its expiry, for clocks that differ.
inline constexpr std::uint64_t GRACIA_BOLETO = 600;

struct Boleto {
  std::string correo;
  std::uint64_t anfitrion = 0;
  std::uint64_t cuenta = 0;
  std::uint64_t vence = 0;
  std::string clave;  // the session password, 64 lower-case hex digits

  Boleto() = default;
  Boleto(const Boleto&) = default;
  Boleto(Boleto&&) = default;
  Boleto& operator=(const Boleto&) = default;
  Boleto& operator=(Boleto&&) = default;
  ~Boleto();
};

enum class RechazoBoleto { SinBoleto, Malformado, OtroEquipo, Vencido };

// The permit's hex: pairs of digits (either case), where a pair "+d" stands
// for the one digit d. Anything else, an odd length included, gives nothing.
// Empty text: no bytes.
std::optional<std::vector<std::uint8_t>> leer_hex_boleto(std::string_view texto);

// Unsigned decimal: an optional "+" then digits only, within 64 bits.
std::optional<std::uint64_t> leer_decimal_u64(std::string_view texto);

// `boleto` is the hex text of the call; `ahora` is Unix seconds.
tl::expected<Boleto, RechazoBoleto> verificar_boleto(const std::optional<std::string>& boleto,
                                                     std::span<const std::uint8_t> llave, std::uint64_t propio_id,
                                                     std::uint64_t ahora);

}  // namespace nucleo
