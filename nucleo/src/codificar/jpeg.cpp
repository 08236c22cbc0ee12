/*
 * Turns each captured image into a standalone JPEG with TurboJPEG, or into nothing when no row
 * changed since the last one encoded. The image is checked, compared with the kept one, scaled,
 * then compressed into a buffer reused between calls. A failed call leaves the kept image as it
 * was, so the next call compares with the last picture that was encoded.
 */
#include "codificar/jpeg.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "codificar/textos.hpp"

namespace nucleo {

CodificadorJpeg::CodificadorJpeg(const ParametrosCodificador& p)
    : preparada_(p.ancho_max, false, false), calidad_(std::clamp<int>(p.calidad, 1, 100)) {}

CodificadorJpeg::~CodificadorJpeg() {
  if (salida_) tjFree(salida_);
  if (compresor_) tjDestroy(compresor_);
}

Resultado<Codificado> CodificadorJpeg::codificar(Imagen imagen) {
  if (auto v = validar_imagen(imagen); !v) return Fallo(std::move(v.error()));
  const Franja cambio = filas_cambiadas(ultima_, imagen);
  if (cambio.vacia()) return codificado::Nada{};
  if (auto p = preparada_.preparar(imagen, cambio); !p) return Fallo(std::move(p.error()));
  const VistaImagen* vista = &preparada_.vista();
  // The row stride goes to the library as an int, so the width is bounded by its bytes, not its
  // pixels.
  if (vista->ancho > INT_MAX / BYTES_POR_PIXEL || vista->alto > INT_MAX) {
    return Fallo(ErrorNucleo::codificacion(texto_codificar::IMAGEN_ENORME));
  }

  if (!compresor_) compresor_ = tjInitCompress();
  if (!compresor_) return Fallo(ErrorNucleo::codificacion(tjGetErrorStr2(nullptr)));
  const int formato = vista->orden == ORDEN_RGBA ? TJPF_RGBX : TJPF_BGRX;
  // Quality 89 still halves chroma both ways; 90 keeps it whole.
  const int submuestreo = calidad_ < CALIDAD_444 ? TJSAMP_420 : TJSAMP_444;
  // The buffer is ours alone: sized for the worst case of this picture and
  // never reallocated by the library, which would otherwise keep the grown
  // buffer as its own and free it at its next growth.
  const unsigned long necesaria =
      tjBufSize(static_cast<int>(vista->ancho), static_cast<int>(vista->alto), submuestreo);
  if (necesaria == static_cast<unsigned long>(-1) || necesaria > INT_MAX) {
    return Fallo(ErrorNucleo::codificacion(texto_codificar::IMAGEN_ENORME));
  }
  if (necesaria > capacidad_) {
    if (salida_) tjFree(salida_);
    salida_ = tjAlloc(static_cast<int>(necesaria));
    // Zero after a failed allocation makes the next call allocate again.
    capacidad_ = salida_ ? necesaria : 0;
    if (!salida_) return Fallo(ErrorNucleo::codificacion(texto_codificar::IMAGEN_ENORME));
  }
  unsigned long tamano = capacidad_;
  int r = tjCompress2(compresor_, vista->pixeles, static_cast<int>(vista->ancho),
                      static_cast<int>(vista->ancho * BYTES_POR_PIXEL), static_cast<int>(vista->alto), formato,
                      &salida_, &tamano, submuestreo, calidad_, TJFLAG_NOREALLOC);
  if (r != 0) return Fallo(ErrorNucleo::codificacion(tjGetErrorStr2(compresor_)));

  codificado::Jpeg salida{Bytes(salida_, salida_ + tamano)};
  // These two go together: changed rows are measured against this image, and the preparer reuses
  // the other rows from the one confirmed.
  ultima_ = std::move(imagen);
  preparada_.confirmar();
  return salida;
}

}  // namespace nucleo
