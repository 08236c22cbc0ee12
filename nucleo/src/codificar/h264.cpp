#include "codificar/h264.hpp"

#include <wels/codec_api.h>

#include <algorithm>

#include "codificar/textos.hpp"

namespace nucleo {

namespace {

Fallo fallo_h264(const char* que, long codigo) {
  return Fallo(ErrorNucleo::codificacion(texto_codificar::h264_fallo(que, codigo)));
}

}  // namespace

// Every value the program sets; everything else keeps OpenH264's defaults.
void llenar_parametros_h264(SEncParamExt& p, std::uint32_t ancho, std::uint32_t alto, std::uint32_t kbps,
                            unsigned short hilos) {
  const int bits = static_cast<int>(std::min<std::uint64_t>(std::uint64_t{kbps} * 1000, INT32_MAX));
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = static_cast<int>(ancho);
  p.iPicHeight = static_cast<int>(alto);
  p.iTargetBitrate = bits;
  p.iRCMode = RC_QUALITY_MODE;
  p.fMaxFrameRate = H264_FPS;
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  SSpatialLayerConfig& capa = p.sSpatialLayers[0];
  capa.iVideoWidth = static_cast<int>(ancho);
  capa.iVideoHeight = static_cast<int>(alto);
  capa.fFrameRate = H264_FPS;
  capa.iSpatialBitrate = bits;
  capa.iMaxSpatialBitrate = bits;
  capa.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
  capa.sSliceArgument.uiSliceSizeConstraint = H264_MAX_NAL;
  // The pictures are BT.601 limited range (rgba_a_i420). Without saying so
  // in the stream, decoders guess from the size and take HD pictures for
  // BT.709, which shifts saturated greens by about 30. The primaries and the
  // transfer are those of the screen's sRGB, so nothing else is converted.
  capa.bVideoSignalTypePresent = true;
  capa.uiVideoFormat = VF_UNDEF;
  capa.bFullRange = false;
  capa.bColorDescriptionPresent = true;
  capa.uiColorPrimaries = CP_BT709;
  capa.uiTransferCharacteristics = TRC_IEC61966_2_1;
  capa.uiColorMatrix = CM_SMPTE170M;
  p.iComplexityMode = MEDIUM_COMPLEXITY;
  p.uiIntraPeriod = 0;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.bEnableFrameSkip = false;
  p.iMinQp = 20;
  p.iMaxQp = 32;
  p.uiMaxNalSize = H264_MAX_NAL;
  p.bEnableLongTermReference = false;
  p.iLtrMarkPeriod = 30;
  p.iMultipleThreadIdc = hilos;
  p.iLoopFilterDisableIdc = 0;
  p.bEnableDenoise = false;
  p.bEnableBackgroundDetection = false;
  p.bEnableAdaptiveQuant = false;
  p.bEnableSceneChangeDetect = true;
}

Resultado<std::unique_ptr<CodificadorH264>> CodificadorH264::crear(const ParametrosCodificador& parametros) {
  ISVCEncoder* c = nullptr;
  if (WelsCreateSVCEncoder(&c) != 0 || !c) return Fallo(ErrorNucleo::codificacion(texto_codificar::H264_CREAR));
  // Quiet from the start: set-up itself would otherwise print warnings.
  int traza = 0;
  c->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traza);
  return std::unique_ptr<CodificadorH264>(new CodificadorH264(c, parametros));
}

CodificadorH264::CodificadorH264(ISVCEncoder* codificador, const ParametrosCodificador& p)
    : preparada_(p.ancho_max, true, true),
      kbps_(p.kbps),
      hilos_(H264_HILOS),
      codificador_(codificador),
      creado_(std::chrono::steady_clock::now()) {}

CodificadorH264::~CodificadorH264() {
  if (iniciado_) codificador_->Uninitialize();
  WelsDestroySVCEncoder(codificador_);
}

Resultado<void> CodificadorH264::preparar(std::uint32_t ancho, std::uint32_t alto) {
  if (iniciado_ && ancho == ancho_ && alto == alto_) return {};
  if (std::max(ancho, alto) > H264_LADO_MAYOR || std::min(ancho, alto) > H264_LADO_MENOR) {
    return Fallo(ErrorNucleo::codificacion(texto_codificar::H264_TAMANO));
  }
  if (std::min(ancho, alto) < H264_LADO_MINIMO) return Fallo(ErrorNucleo::codificacion(texto_codificar::H264_PEQUENA));
  SEncParamExt p{};
  if (int r = codificador_->GetDefaultParams(&p); r != 0) return fallo_h264("leer sus valores", r);
  llenar_parametros_h264(p, ancho, alto, kbps_, hilos_);
  if (!iniciado_) {
    if (int r = codificador_->InitializeExt(&p); r != 0) return fallo_h264("iniciarse", r);
    iniciado_ = true;
    int traza = 0;
    if (int r = codificador_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traza); r != 0) {
      return fallo_h264("ajustar su registro", r);
    }
    int formato = videoFormatI420;
    if (int r = codificador_->SetOption(ENCODER_OPTION_DATAFORMAT, &formato); r != 0) {
      return fallo_h264("elegir el formato de entrada", r);
    }
  } else {
    if (int r = codificador_->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p); r != 0) {
      return fallo_h264("cambiar de tamaño", r);
    }
    if (int r = codificador_->ForceIntraFrame(true); r != 0) return fallo_h264("pedir una imagen clave", r);
  }
  ancho_ = ancho;
  alto_ = alto;
  return {};
}

Resultado<Codificado> CodificadorH264::codificar(Imagen imagen) {
  if (auto v = validar_imagen(imagen); !v) return Fallo(std::move(v.error()));
  const Franja cambio = filas_cambiadas(ultima_, imagen);
  // A key frame asked for while the screen stands still is still sent: the
  // viewer asks because it cannot show the stream until it gets one.
  if (!clave_ && cambio.vacia()) return codificado::Nada{};
  if (auto p = preparada_.preparar(imagen, cambio); !p) return Fallo(std::move(p.error()));
  const std::uint32_t ancho = preparada_.vista().ancho, alto = preparada_.vista().alto;

  if (clave_) {
    // Before the first set-up this is refused, and the first picture is an
    // IDR anyway.
    codificador_->ForceIntraFrame(true);
    clave_ = false;
  }
  const auto transcurrido = std::chrono::steady_clock::now() - creado_;
  const long long marca = std::chrono::duration_cast<std::chrono::milliseconds>(transcurrido).count();
  if (auto p = preparar(ancho, alto); !p) return Fallo(std::move(p.error()));

  SSourcePicture imagen_yuv{};
  imagen_yuv.iColorFormat = videoFormatI420;
  imagen_yuv.iPicWidth = static_cast<int>(ancho);
  imagen_yuv.iPicHeight = static_cast<int>(alto);
  imagen_yuv.iStride[0] = static_cast<int>(ancho);
  imagen_yuv.iStride[1] = imagen_yuv.iStride[2] = static_cast<int>(ancho / 2);
  imagen_yuv.pData[0] = preparada_.y();
  imagen_yuv.pData[1] = preparada_.u();
  imagen_yuv.pData[2] = preparada_.v();
  imagen_yuv.uiTimeStamp = marca;
  SFrameBSInfo info{};
  if (int r = codificador_->EncodeFrame(&imagen_yuv, &info); r != cmResultSuccess) return fallo_h264("comprimir", r);

  codificado::H264 salida;
  for (int c = 0; c < info.iLayerNum; ++c) {
    const SLayerBSInfo& capa = info.sLayerInfo[c];
    std::uint64_t bytes = 0;
    for (int n = 0; n < capa.iNalCount; ++n) bytes += static_cast<std::uint64_t>(capa.pNalLengthInByte[n]);
    salida.datos.insert(salida.datos.end(), capa.pBsBuf, capa.pBsBuf + bytes);
  }
  // A picture the library dropped leaves the last image as it was, so the
  // same screen is tried again next round instead of being skipped.
  if (salida.datos.empty()) return codificado::Nada{};
  salida.clave = info.eFrameType == videoFrameTypeIDR || info.eFrameType == videoFrameTypeI;
  ultima_ = std::move(imagen);
  preparada_.confirmar();
  return salida;
}

}  // namespace nucleo
