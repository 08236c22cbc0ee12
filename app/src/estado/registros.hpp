#pragma once
// Records the account service hands out and the settings keep.
#include <cstdint>
#include <optional>
#include <string>

namespace app {

struct Cuenta {
  std::string correo;
  bool fundador = false;

  bool operator==(const Cuenta&) const = default;
};

struct Empresa {
  std::string nombre;
  std::optional<std::string> grupo;

  bool operator==(const Empresa&) const = default;
};

// A short-lived pass and its expiry in Unix seconds.
struct Pase {
  std::string pase;
  std::uint64_t vence = 0;

  bool operator==(const Pase&) const = default;
};

}  // namespace app
