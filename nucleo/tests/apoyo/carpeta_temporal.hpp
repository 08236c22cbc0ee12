#pragma once
// A fresh folder under the temporary folder, removed with everything in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace prueba {

class CarpetaTemporal {
 public:
  CarpetaTemporal();
  ~CarpetaTemporal();
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(std::string_view nombre) const { return ruta_ / nombre; }

 private:
  std::filesystem::path ruta_;
};

void escribir_archivo(const std::filesystem::path& ruta, std::string_view contenido);
std::string leer_archivo(const std::filesystem::path& ruta);
// Deterministic bytes, so a copy can be checked byte for byte.
std::string contenido_de_prueba(std::size_t largo);

}  // namespace prueba
