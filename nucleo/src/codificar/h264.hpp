#pragma once
// H.264 through OpenH264 in screen-content real-time mode. The encoder is
// set up at the first picture's size and set up again, with an IDR, when
// the size changes; otherwise only a key-frame request brings an IDR.
#include <chrono>
#include <optional>

#include "codificar/codificador.hpp"
#include "codificar/preparar.hpp"

class ISVCEncoder;
struct TagEncParamExt;

namespace nucleo {

inline constexpr std::uint32_t H264_LADO_MAYOR = 3840;
inline constexpr std::uint32_t H264_LADO_MENOR = 2160;
// OpenH264 refuses pictures smaller than one macroblock.
inline constexpr std::uint32_t H264_LADO_MINIMO = 16;
inline constexpr unsigned H264_MAX_NAL = 64000;
inline constexpr float H264_FPS = 30.0f;

// The settings this program gives OpenH264 for a picture size, on top of
// the library's defaults already in `p`; `hilos` is its thread setting.
void llenar_parametros_h264(TagEncParamExt& p, std::uint32_t ancho, std::uint32_t alto, std::uint32_t kbps,
                            unsigned short hilos);

// One encoding thread. Measured on a full-motion desktop and on a small
// window moving over a still one: one thread encodes a 1600 x 900 picture
// in about half of the 30-a-second budget, while more (or the library's
// own choice, which counts the machine's processors even when this
// process may use only one) cut that by at most a quarter and cost 18-26 %
// more processor time in both scenes, and far more on a single core.
inline constexpr unsigned short H264_HILOS = 1;

class CodificadorH264 final : public Codificador {
 public:
  static Resultado<std::unique_ptr<CodificadorH264>> crear(const ParametrosCodificador& parametros);
  ~CodificadorH264() override;
  CodificadorH264(const CodificadorH264&) = delete;
  CodificadorH264& operator=(const CodificadorH264&) = delete;

  Resultado<Codificado> codificar(Imagen imagen) override;
  void pedir_clave() override { clave_ = true; }
  // Another thread setting (0: the library chooses), for measurements;
  // before the first picture only.
  void fijar_hilos(unsigned short hilos) { hilos_ = hilos; }
  // Every picture scaled and converted whole, for measurements.
  void siempre_entera(bool entera) { preparada_.siempre_entera(entera); }

 private:
  CodificadorH264(ISVCEncoder* codificador, const ParametrosCodificador& parametros);
  Resultado<void> preparar(std::uint32_t ancho, std::uint32_t alto);

  std::optional<Imagen> ultima_;
  PreparadorImagen preparada_;
  std::uint32_t kbps_;
  unsigned short hilos_;
  ISVCEncoder* codificador_;
  bool iniciado_ = false;
  std::uint32_t ancho_ = 0, alto_ = 0;
  std::chrono::steady_clock::time_point creado_;
  bool clave_ = false;
};

}  // namespace nucleo
