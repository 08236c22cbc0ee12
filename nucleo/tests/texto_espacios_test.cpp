// The one white-space rule: Unicode White_Space over well-formed UTF-8. Device
// IDs, server names, e-mails, codes and secrets are trimmed by it, received
// file names cleaned by it, and the CANDIDATOS text split by it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "texto/espacios.hpp"

namespace nucleo {
namespace {

struct Caso {
  std::string_view texto;
  std::string_view recortado;
  std::string_view sin_espacios;
  std::vector<std::string_view> campos;
};

TEST(Espacios, Tabla) {
  const Caso casos[] = {
      {"", "", "", {}},
      {" \t\r\n", "", "", {}},
      {" a b ", "a b", "ab", {"a", "b"}},
      {"\xC2\xA0" "a" "\xE3\x80\x80" "b" "\xE2\x80\xAF", "a\xE3\x80\x80" "b", "ab", {"a", "b"}},  // U+00A0, U+3000, U+202F
      {"\xE1\x9A\x80" "a" "\xE2\x81\x9F", "a", "a", {"a"}},                                      // U+1680, U+205F
      {"a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b", "a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},  // U+200B is no space
      // An overlong space is ill-formed text, not white space.
      {"\xC0\xA0" "a", "\xC0\xA0" "a", "\xC0\xA0" "a", {"\xC0\xA0" "a"}},
      {"\xE0\x80\xA0", "\xE0\x80\xA0", "\xE0\x80\xA0", {"\xE0\x80\xA0"}},
      // A cut sequence stays whole beside the space that follows it.
      {" \xE2\x80 ", "\xE2\x80", "\xE2\x80", {"\xE2\x80"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.texto)));
    EXPECT_EQ(recortar_espacios(c.texto), c.recortado);
    EXPECT_EQ(quitar_espacios(c.texto), c.sin_espacios);
    EXPECT_EQ(partir_en_espacios(c.texto), c.campos);
  }
}

TEST(Espacios, LargoAlPrincipio) {
  EXPECT_EQ(largo_espacio(""), 0u);
  EXPECT_EQ(largo_espacio(" a"), 1u);
  EXPECT_EQ(largo_espacio("\xC2\x85"), 2u);
  EXPECT_EQ(largo_espacio("\xE2\x80\xA8"), 3u);
  EXPECT_EQ(largo_espacio("\xE2\x80"), 0u);
  EXPECT_EQ(largo_espacio("a "), 0u);
}

}  // namespace
}  // namespace nucleo
