#pragma once
// The 6-digit access code. One object is shared by the shell, which shows it,
// and the host core, which checks it and may renew it.
#include <cstdint>
#include <mutex>
#include <string>

namespace nucleo {

inline constexpr std::uint32_t CODIGOS_POSIBLES = 1000000;
inline constexpr int CIFRAS_CODIGO = 6;

// Zero-padded: 7 is "000007".
std::string formatear_codigo(std::uint32_t valor);

// Uniform over 000000-999999, from the system's secure random source.
std::string nuevo_codigo();

class CodigoCompartido {
 public:
  explicit CodigoCompartido(std::string codigo) : codigo_(std::move(codigo)) {}

  std::string leer() const {
    std::lock_guard candado(m_);
    return codigo_;
  }
  // Draws a new code and gives a copy of it.
  std::string renovar() {
    auto nuevo = nuevo_codigo();
    std::lock_guard candado(m_);
    codigo_ = nuevo;
    return nuevo;
  }

 private:
  mutable std::mutex m_;
  std::string codigo_;
};

}  // namespace nucleo
