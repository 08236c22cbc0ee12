#include "codificar/codificador.hpp"

#include "codificar/h264.hpp"
#include "codificar/jpeg.hpp"

namespace nucleo {

Resultado<std::unique_ptr<Codificador>> crear_codificador(TipoCodec codec, const ParametrosCodificador& parametros) {
  if (codec == TipoCodec::H264) {
    auto h264 = CodificadorH264::crear(parametros);
    if (!h264) return Fallo(std::move(h264.error()));
    return std::unique_ptr<Codificador>(std::move(*h264));
  }
  return std::unique_ptr<Codificador>(std::make_unique<CodificadorJpeg>(parametros));
}

CodificadorElegido elegir_codificador(std::uint8_t codecs, const ParametrosCodificador& parametros) {
  if (codecs & CODEC_H264) {
    // An encoder that cannot be made only means JPEG for this session.
    if (auto h264 = crear_codificador(TipoCodec::H264, parametros)) return {TipoCodec::H264, std::move(*h264)};
  }
  return {TipoCodec::Jpeg, std::make_unique<CodificadorJpeg>(parametros)};
}

}  // namespace nucleo
