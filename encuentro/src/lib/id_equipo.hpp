#pragma once
// Device IDs and the device identity (ID plus the 32-byte credential the
// host shows the rendezvous server).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "anfitrion/identidad.hpp"

namespace encuentro {

inline constexpr std::uint64_t kIdMenor = 100000000;
inline constexpr std::uint64_t kIdMayor = 999999999;

// White space anywhere is dropped; the rest must be 9 ASCII digits, not
// starting with 0.
std::optional<std::uint64_t> leer_id(std::string_view texto);
// Digits in groups of three from the left: 123456789 -> "123 456 789".
std::string formatear_id(std::uint64_t id);

// The rendezvous client's name for the core's identity type.
using Identidad = nucleo::Identidad;

// "<id> <64 lower-case hex digits>".
std::string formatear_identidad(const Identidad& identidad);
// The stored text back: trimmed, split at its first space.
std::optional<Identidad> leer_identidad(std::string_view texto);
// For logs and test failures: the credential never shows.
std::string depurar_identidad(const Identidad& identidad);

}  // namespace encuentro
