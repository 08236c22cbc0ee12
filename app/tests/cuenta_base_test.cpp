/*
 * Turns the server text into the base address of the account API: outer blanks and trailing
 * slashes go, wss or a bare domain becomes https, and /api is appended after any path.
 */
#include <gtest/gtest.h>

#include "estado/base.hpp"

namespace {

struct Caso {
  const char* servidor;
  std::optional<std::string> base;
};

TEST(BaseApi, DesdeElTextoDelServidor) {
  const Caso casos[] = {
      {" example.org/// ", "https://example.org/api"},
      {"wss://h///", "https://h/api"},
      {"wss://r.example.org:8443/", "https://r.example.org:8443/api"},
      {"localhost", std::nullopt},
      {"192.168.1.20", std::nullopt},
      {"h:8443", std::nullopt},
      {"ws://x", std::nullopt},
      {"wss://", std::nullopt},
      {"wss:///", std::nullopt},
      {"wss://a b.org", std::nullopt},
      {"wss://h\r\nX: 1", std::nullopt},
      {"example.org:", std::nullopt},
      {"wss://h:99999/", std::nullopt},
      {"wss://h/ruta//", "https://h/ruta/api"},
      {"wss://[::1]:8443", "https://[::1]:8443/api"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(app::base_api_de_servidor(c.servidor), c.base) << c.servidor;
  }
}

}  // namespace
