#include "anfitrion/boleto.hpp"

#include <limits>

#include "anfitrion/hmac.hpp"
#include "sistema/borrar.hpp"
#include "texto/utf8.hpp"
#include "texto/hex.hpp"

namespace nucleo {

Boleto::~Boleto() { borrar_texto(clave); }

std::optional<std::vector<std::uint8_t>> leer_hex_boleto(std::string_view t) {
  // "+d" is read as "0d"; every other pair goes to the one hex reader as is.
  std::string pares(t);
  for (std::size_t i = 0; i + 1 < pares.size(); i += 2)
    if (pares[i] == '+') pares[i] = '0';
  return decodificar_hex(pares);
}

std::optional<std::uint64_t> leer_decimal_u64(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  constexpr auto MAXIMO = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t valor = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (valor > (MAXIMO - d) / 10) return std::nullopt;
    valor = valor * 10 + d;
  }
  return valor;
}

tl::expected<Boleto, RechazoBoleto> verificar_boleto(const std::optional<std::string>& boleto,
                                                     std::span<const std::uint8_t> llave, std::uint64_t propio_id,
                                                     std::uint64_t ahora) {
  using tl::unexpected;
  if (!boleto) return unexpected(RechazoBoleto::SinBoleto);
  auto bytes = leer_hex_boleto(*boleto);
  if (!bytes) return unexpected(RechazoBoleto::Malformado);
  std::string_view texto(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!es_utf8_valido(texto)) return unexpected(RechazoBoleto::Malformado);

  if (texto.substr(0, ETIQUETA_BOLETO.size()) != ETIQUETA_BOLETO || texto.size() == ETIQUETA_BOLETO.size() ||
      texto[ETIQUETA_BOLETO.size()] != ' ')
    return unexpected(RechazoBoleto::Malformado);

  // The last occurrence of a key counts, and a bad number there drops it.
  std::optional<std::uint64_t> vence, cuenta, anfitrion;
  std::optional<std::string> correo;
  std::string_view resto = texto.substr(ETIQUETA_BOLETO.size() + 1);
  for (;;) {
    auto espacio = resto.find(' ');
    auto token = resto.substr(0, espacio);
    auto igual = token.find('=');
    if (igual != std::string_view::npos) {
      auto clave = token.substr(0, igual), valor = token.substr(igual + 1);
      if (clave == "vence") vence = leer_decimal_u64(valor);
      else if (clave == "cuenta") cuenta = leer_decimal_u64(valor);
      else if (clave == "anfitrion") anfitrion = leer_decimal_u64(valor);
      else if (clave == "correo") correo = std::string(valor);
    }
    if (espacio == std::string_view::npos) break;
    resto.remove_prefix(espacio + 1);
  }
  if (!anfitrion || !cuenta || !correo || !vence) return unexpected(RechazoBoleto::Malformado);
  if (*anfitrion != propio_id) return unexpected(RechazoBoleto::OtroEquipo);
  auto limite = *vence > std::numeric_limits<std::uint64_t>::max() - GRACIA_BOLETO
                    ? std::numeric_limits<std::uint64_t>::max()
                    : *vence + GRACIA_BOLETO;
  if (limite < ahora) return unexpected(RechazoBoleto::Vencido);

  auto firma = firmar_hmac_hex(llave, *bytes);
  if (!firma) return unexpected(RechazoBoleto::Malformado);
  Boleto b;
  b.correo = std::move(*correo);
  b.anfitrion = *anfitrion;
  b.cuenta = *cuenta;
  b.vence = *vence;
  b.clave = std::move(*firma);
  return b;
}

}  // namespace nucleo
