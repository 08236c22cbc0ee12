#pragma once
// A secret text (credential, password, code) that overwrites its bytes when
// it goes, so a freed buffer never keeps it.
#include <string>
#include <string_view>
#include <utility>

#include "sistema/borrar.hpp"

namespace app {

class Secreto {
 public:
  Secreto() = default;
  explicit Secreto(std::string texto) : texto_(std::move(texto)) {}
  explicit Secreto(std::string_view texto) : texto_(texto) {}
  explicit Secreto(const char* texto) : texto_(texto) {}
  Secreto(const Secreto&) = default;
  Secreto(Secreto&& otro) noexcept : texto_(std::move(otro.texto_)) { nucleo::borrar_texto(otro.texto_); }
  Secreto& operator=(const Secreto& otro) {
    if (this != &otro) {
      nucleo::borrar_texto(texto_);
      texto_ = otro.texto_;
    }
    return *this;
  }
  Secreto& operator=(Secreto&& otro) noexcept {
    if (this != &otro) {
      nucleo::borrar_texto(texto_);
      texto_ = std::move(otro.texto_);
      nucleo::borrar_texto(otro.texto_);
    }
    return *this;
  }
  ~Secreto() { nucleo::borrar_texto(texto_); }

  const std::string& texto() const { return texto_; }
  bool operator==(const Secreto& otro) const { return texto_ == otro.texto_; }
  bool operator==(std::string_view otro) const { return texto_ == otro; }

 private:
  std::string texto_;
};

}  // namespace app
