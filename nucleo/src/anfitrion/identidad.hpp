#pragma once
// This device's ID and its credential at the rendezvous server: one type for
// the settings, the host core and the rendezvous client.
#include <sodium.h>

#include <array>
#include <cstdint>

namespace nucleo {

struct Identidad {
  std::uint64_t id = 0;
  std::array<std::uint8_t, 32> ficha{};

  Identidad() = default;
  Identidad(const Identidad&) = default;
  Identidad& operator=(const Identidad&) = default;
  ~Identidad() { sodium_memzero(ficha.data(), ficha.size()); }

  bool operator==(const Identidad&) const = default;
};

}  // namespace nucleo
