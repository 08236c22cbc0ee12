#pragma once
// Fakes for what the account commands call outside this module: the
// switch-off of unattended access and the page's events. They record every
// call; the switch-off answers what the test set.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cuenta/entorno.hpp"

namespace prueba {

class ApagadoFalso : public app::ApagadoDesatendido {
 public:
  tl::expected<void, std::string> apagar_desatendido(app::Estado&) override {
    std::lock_guard l(m_);
    ++llamadas_;
    if (falla_) return tl::unexpected(*falla_);
    return {};
  }
  void fallar(std::optional<std::string> frase) {
    std::lock_guard l(m_);
    falla_ = std::move(frase);
  }
  int llamadas() const {
    std::lock_guard l(m_);
    return llamadas_;
  }

 private:
  mutable std::mutex m_;
  std::optional<std::string> falla_;
  int llamadas_ = 0;
};

class EmisorFalso : public app::EmisorEventos {
 public:
  void emitir(std::string_view nombre, std::string carga_json) override {
    std::lock_guard l(m_);
    eventos_.emplace_back(std::string(nombre), std::move(carga_json));
  }
  std::vector<std::pair<std::string, std::string>> eventos() const {
    std::lock_guard l(m_);
    return eventos_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<std::string, std::string>> eventos_;
};

}  // namespace prueba
