// The one hex reader and writer every module uses.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "texto/hex.hpp"

namespace nucleo {
namespace {

TEST(Hex, Codificar) {
  EXPECT_EQ(codificar_hex({}), "");
  const std::vector<std::uint8_t> bytes{0x00, 0x0a, 0xff, 0x10};
  EXPECT_EQ(codificar_hex(bytes), "000aff10");
}

TEST(Hex, Decodificar) {
  using Bytes = std::vector<std::uint8_t>;
  const std::pair<const char*, std::optional<Bytes>> casos[] = {
      {"0A0b", Bytes{0x0a, 0x0b}}, {"", Bytes{}},        {"abc", std::nullopt}, {"0g", std::nullopt},
      {"0x0a", std::nullopt},      {" 0a", std::nullopt}, {"-1", std::nullopt}, {"FFff", Bytes{0xff, 0xff}},
  };
  for (const auto& [texto, bytes] : casos) {
    EXPECT_EQ(decodificar_hex(texto), bytes) << texto;
  }
}

TEST(Hex, Credencial) {
  std::string ficha(64, 'a');
  EXPECT_TRUE(leer_credencial_hex(ficha));
  EXPECT_TRUE(leer_credencial_hex(std::string(64, 'F')));
  EXPECT_FALSE(leer_credencial_hex(""));
  EXPECT_FALSE(leer_credencial_hex(std::string(62, 'a')));
  EXPECT_FALSE(leer_credencial_hex(std::string(66, 'a')));
  EXPECT_FALSE(leer_credencial_hex(std::string(63, 'a') + "g"));
}

}  // namespace
}  // namespace nucleo
