#pragma once
// SPAKE2 over the Ed25519 prime-order group.
//
//   w = HKDF-SHA256(password, info "SPAKE2 pw", 48 bytes) mod L
//   A: x random, T = x*G + w*M, sends 'A' | T
//   B: y random, S = y*G + w*N, sends 'B' | S
//   A: K = x*(S - w*N)     B: K = y*(T - w*M)
//   key = SHA-256(len|idA, len|idB, len|msgA, len|msgB, len|K, len|w)
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "canal/llave.hpp"
#include "protocolo/error_nucleo.hpp"

namespace nucleo {

inline constexpr std::string_view IDENTIDAD_VISOR = "brelm-vurno visor";
inline constexpr std::string_view IDENTIDAD_ANFITRION = "brelm-vurno anfitrion";
inline constexpr std::size_t LARGO_PARTE = 33;
inline constexpr std::size_t LARGO_PUNTO = 32;

// Seeds of the blinding points; their hashes go through Elligator, so nobody
// knows a discrete logarithm of either.
inline constexpr std::string_view SEMILLA_M = "brelm-vurno SPAKE2 punto M";
inline constexpr std::string_view SEMILLA_N = "brelm-vurno SPAKE2 punto N";

enum class LadoSpake { A, B };

using Punto = std::array<std::uint8_t, LARGO_PUNTO>;
Punto punto_desde_semilla(std::string_view semilla);

// A point derived from the password or the secret scalar (w*M, x*G, the
// shared point): wiped on every way out.
struct PuntoSecreto : Punto {
  PuntoSecreto() : Punto{} {}
  PuntoSecreto(const PuntoSecreto&) = delete;
  PuntoSecreto& operator=(const PuntoSecreto&) = delete;
  ~PuntoSecreto();
};

class Spake2 {
 public:
  Spake2(LadoSpake lado, std::span<const std::uint8_t> contrasena);
  ~Spake2();
  Spake2(const Spake2&) = delete;
  Spake2& operator=(const Spake2&) = delete;

  // 'A' or 'B' followed by the blinded element.
  const std::array<std::uint8_t, LARGO_PARTE>& mensaje() const { return propio_; }

  // The shared key, or "apretón inválido" for a malformed or unsafe peer part.
  Resultado<Llave> terminar(std::span<const std::uint8_t> del_otro);

 private:
  LadoSpake lado_;
  std::array<std::uint8_t, 32> w_{};
  std::array<std::uint8_t, 32> secreto_{};
  std::array<std::uint8_t, LARGO_PARTE> propio_{};
};

LlavesSesion derivar_llaves_sesion(const Llave& llave_spake2);

// Identical on both sides; 13 ASCII bytes.
inline constexpr std::string_view SAL_LLAVES = "brelm-vurno-4";

}  // namespace nucleo
