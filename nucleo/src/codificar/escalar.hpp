#pragma once
// Fitting a captured image to the encoder: no wider than `ancho_max`, and
// for H.264 even sizes. An image that already fits is used in place.
#include <cstdint>

#include "captura/imagen.hpp"
#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

struct Medidas {
  std::uint32_t ancho = 0, alto = 0;
  bool operator==(const Medidas&) const = default;
};

Medidas medidas_escaladas(std::uint32_t ancho, std::uint32_t alto, std::uint32_t ancho_max, bool pares);

// Pixels to encode: either the image's own or the scaler's buffer.
struct VistaImagen {
  const std::uint8_t* pixeles = nullptr;
  std::uint32_t ancho = 0, alto = 0;
  std::uint8_t orden = ORDEN_RGBA;
};

// The scaler's state: its limits and the buffer it reuses from one
// picture to the next.
struct EscaladorImagen {
  std::uint32_t ancho_max = 1600;
  bool pares = false;
  Bytes buffer;
};

// Rows [desde, hasta) of an image.
struct Franja {
  std::uint32_t desde = 0, hasta = 0;
  bool vacia() const { return desde >= hasta; }
  bool operator==(const Franja&) const = default;
};

// The rows of a picture resampled from `origen` rows to `destino` rows
// (no more) that read any of the source rows `cambio`, with a margin for
// the filter's reach and its rounding.
Franja filas_escaladas(Franja cambio, std::uint32_t origen, std::uint32_t destino);

// A well-formed image: not empty, exactly 4 bytes a pixel.
Resultado<void> validar_imagen(const Imagen& imagen);

// The view stays valid until the next call or until the image changes.
Resultado<VistaImagen> escalar_imagen(EscaladorImagen& escalador, const Imagen& imagen);

// The same into the scaler's buffer, redoing only the rows that read the
// image's rows `cambio`: the buffer must hold the scaled picture of an
// image that differs from this one only there, unless `cambio` is every
// row. `hechas` gets the view's rows written (the image's own pixels,
// when they are the view, count as written where they changed).
Resultado<VistaImagen> escalar_franja(EscaladorImagen& escalador, const Imagen& imagen, Franja cambio,
                                      Franja& hechas);

}  // namespace nucleo
