#pragma once
// The encoder the host's frame loop hands every captured image to: a JPEG
// picture, an H.264 access unit, or nothing when the screen did not change.
#include <cstdint>
#include <memory>
#include <variant>

#include "captura/imagen.hpp"
#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

struct ParametrosCodificador {
  std::uint32_t ancho_max = 1600;
  std::uint32_t kbps = 3000;
  std::uint8_t calidad = 60;
};

enum class TipoCodec : std::uint8_t { Jpeg = CODEC_JPEG, H264 = CODEC_H264 };

namespace codificado {
struct Nada {};
struct Jpeg {
  Bytes jpeg;
};
struct H264 {
  bool clave = false;
  Bytes datos;
};
}  // namespace codificado

using Codificado = std::variant<codificado::Nada, codificado::Jpeg, codificado::H264>;

class Codificador {
 public:
  virtual ~Codificador() = default;
  // Errors are of kind Codificacion.
  virtual Resultado<Codificado> codificar(Imagen imagen) = 0;
  // The next picture is a key frame (nothing to do for JPEG).
  virtual void pedir_clave() = 0;
};

struct CodificadorElegido {
  TipoCodec codec;
  std::unique_ptr<Codificador> codificador;
};

// H.264 when the viewer offers it and the encoder can be made, else JPEG.
CodificadorElegido elegir_codificador(std::uint8_t codecs, const ParametrosCodificador& parametros);

Resultado<std::unique_ptr<Codificador>> crear_codificador(TipoCodec codec, const ParametrosCodificador& parametros);

}  // namespace nucleo
