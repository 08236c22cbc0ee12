#pragma once
// Every picture a baseline JFIF file standing alone.
#include <optional>

#include "codificar/codificador.hpp"
#include "codificar/preparar.hpp"

namespace nucleo {

// From this quality up, chroma keeps full resolution (4:4:4).
inline constexpr int CALIDAD_444 = 90;

class CodificadorJpeg final : public Codificador {
 public:
  explicit CodificadorJpeg(const ParametrosCodificador& parametros);
  ~CodificadorJpeg() override;
  CodificadorJpeg(const CodificadorJpeg&) = delete;
  CodificadorJpeg& operator=(const CodificadorJpeg&) = delete;

  Resultado<Codificado> codificar(Imagen imagen) override;
  void pedir_clave() override {}

  int calidad() const { return calidad_; }
  // Every picture scaled whole, for measurements.
  void siempre_entera(bool entera) { preparada_.siempre_entera(entera); }

 private:
  std::optional<Imagen> ultima_;
  PreparadorImagen preparada_;
  int calidad_;
  void* compresor_ = nullptr;  // tjhandle
  // Sized for the largest picture so far, kept between calls; only we free it.
  unsigned char* salida_ = nullptr;
  unsigned long capacidad_ = 0;
};

}  // namespace nucleo
