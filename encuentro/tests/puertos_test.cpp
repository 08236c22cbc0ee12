// The rule each reader of an address applies to its port, side by side: the
// viewer's destination, a peer's candidate and a URL take plain digits; the
// server field also takes a "+" and keeps the digits as typed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "directa/candidatos.hpp"
#include "lib/servidor.hpp"
#include "texto/puerto.hpp"
#include "visor/sesion.hpp"

namespace encuentro {
namespace {

std::optional<std::uint16_t> en_destino(const std::string& p) {
  auto d = nucleo::leer_destino("10.0.0.7:" + p);
  if (!d.literal) return std::nullopt;
  return static_cast<std::uint16_t>(std::stoul(d.servicio));
}
std::optional<std::uint16_t> en_candidato(const std::string& p) {
  auto d = directa::leer_direccion("10.0.0.7:" + p);
  if (!d) return std::nullopt;
  return d->port();
}
std::optional<std::uint16_t> en_url(const std::string& p) {
  auto d = leer_url_ws("ws://h.example:" + p + "/");
  if (!d) return std::nullopt;
  return d->puerto;
}

TEST(Puertos, UnaReglaPorLector) {
  constexpr std::nullopt_t no = std::nullopt;
  struct Caso {
    std::string puerto;
    std::optional<std::uint16_t> digitos;  // destination, candidate, URL
    std::string servidor;                  // url_del_servidor of "h.example:" + puerto
  };
  const Caso casos[] = {
      {"80", 80, "ws://h.example:80/"},
      {"0", 0, "ws://h.example:0/"},
      {"65535", 65535, "ws://h.example:65535/"},
      {"000080", 80, "ws://h.example:000080/"},
      {"+80", no, "ws://h.example:80/"},
      {"65536", no, "wss://h.example:65536/"},
      {"99999999999999999999", no, "wss://h.example:99999999999999999999/"},
      {"", no, "wss://h.example:/"},
      {"+", no, "wss://h.example:+/"},
      {"-80", no, "wss://h.example:-80/"},
      {"8a", no, "wss://h.example:8a/"},
      {" 80", no, "wss://h.example: 80/"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(nucleo::leer_puerto(c.puerto), c.digitos) << c.puerto;
    EXPECT_EQ(en_destino(c.puerto), c.digitos) << c.puerto;
    EXPECT_EQ(en_candidato(c.puerto), c.digitos) << c.puerto;
    EXPECT_EQ(en_url(c.puerto), c.digitos) << c.puerto;
    EXPECT_EQ(url_del_servidor("h.example:" + c.puerto), c.servidor) << c.puerto;
  }
}

}  // namespace
}  // namespace encuentro
