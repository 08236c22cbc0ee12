#include "directa/hex.hpp"

namespace encuentro::directa {

namespace {

int valor_digito(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string a_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digitos[] = "0123456789abcdef";
  std::string texto;
  texto.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    texto.push_back(digitos[b >> 4]);
    texto.push_back(digitos[b & 0x0f]);
  }
  return texto;
}

std::optional<std::vector<std::uint8_t>> de_hex(std::string_view texto) {
  if (texto.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(texto.size() / 2);
  for (std::size_t i = 0; i < texto.size(); i += 2) {
    int alto = valor_digito(texto[i]);
    int bajo = valor_digito(texto[i + 1]);
    if (alto < 0 || bajo < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(alto << 4 | bajo));
  }
  return bytes;
}

}  // namespace encuentro::directa
