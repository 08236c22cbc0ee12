#include "texto/hex.hpp"

#include <sodium.h>

namespace nucleo {

namespace {

int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string codificar_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    texto.push_back(kDigitos[b >> 4]);
    texto.push_back(kDigitos[b & 0x0F]);
  }
  return texto;
}

std::optional<std::vector<std::uint8_t>> decodificar_hex(std::string_view texto) {
  if (texto.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(texto.size() / 2);
  for (std::size_t i = 0; i < texto.size(); i += 2) {
    int alto = valor_hex(texto[i]), bajo = valor_hex(texto[i + 1]);
    if (alto < 0 || bajo < 0) {
      sodium_memzero(bytes.data(), bytes.size());
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(alto << 4 | bajo));
  }
  return bytes;
}

std::optional<std::array<std::uint8_t, 32>> leer_credencial_hex(std::string_view texto) {
  auto bytes = decodificar_hex(texto);
  if (!bytes) return std::nullopt;
  std::optional<std::array<std::uint8_t, 32>> ficha;
  if (bytes->size() == 32) {
    ficha.emplace();
    std::copy(bytes->begin(), bytes->end(), ficha->begin());
  }
  // The bytes are a credential: no copy is left behind in freed memory.
  sodium_memzero(bytes->data(), bytes->size());
  return ficha;
}

}  // namespace nucleo
