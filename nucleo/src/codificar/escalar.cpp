#include "codificar/escalar.hpp"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "codificar/textos.hpp"

namespace nucleo {

namespace {

Fallo error_cod(const char* texto) { return Fallo(ErrorNucleo::codificacion(texto)); }

// libyuv takes ints: widths and strides of 4-byte pixels must fit.
bool cabe_en_int(std::uint32_t ancho, std::uint32_t alto) {
  return ancho <= INT_MAX / BYTES_POR_PIXEL && alto <= INT_MAX;
}

}  // namespace

Medidas medidas_escaladas(std::uint32_t ancho, std::uint32_t alto, std::uint32_t ancho_max, bool pares) {
  Medidas m{ancho, alto};
  if (ancho > ancho_max) {
    m.ancho = ancho_max;
    m.alto = static_cast<std::uint32_t>(std::max<std::uint64_t>(std::uint64_t{alto} * ancho_max / ancho, 1));
  }
  if (pares) {
    m.ancho = std::max<std::uint32_t>(m.ancho & ~1u, 2);
    m.alto = std::max<std::uint32_t>(m.alto & ~1u, 2);
  }
  return m;
}

Resultado<void> validar_imagen(const Imagen& imagen) {
  if (imagen.ancho == 0 || imagen.alto == 0) return error_cod(texto_codificar::IMAGEN_VACIA);
  if (imagen.pixeles.size() != bytes_de_imagen(imagen.ancho, imagen.alto)) {
    return error_cod(texto_codificar::IMAGEN_INCOHERENTE);
  }
  return {};
}

Resultado<VistaImagen> escalar_imagen(EscaladorImagen& e, const Imagen& imagen) {
  if (auto v = validar_imagen(imagen); !v) return Fallo(std::move(v.error()));
  const Medidas m = medidas_escaladas(imagen.ancho, imagen.alto, e.ancho_max, e.pares);
  if (m.ancho == imagen.ancho && m.alto == imagen.alto) {
    return VistaImagen{imagen.pixeles.data(), imagen.ancho, imagen.alto, imagen.orden};
  }
  e.buffer.resize(bytes_de_imagen(m.ancho, m.alto));
  VistaImagen vista{e.buffer.data(), m.ancho, m.alto, imagen.orden};
  // At most one column and one row fewer: dropping them keeps every pixel
  // sharp. Only a target inside the image can be cut out of it; a larger
  // one (a 1-pixel-high screen made 2 high) is resampled.
  const bool recortar = m.ancho <= imagen.ancho && m.alto <= imagen.alto && m.ancho + 1 >= imagen.ancho &&
                        m.alto + 1 >= imagen.alto;
  if (recortar) {
    const std::uint64_t fila_origen = bytes_de_imagen(imagen.ancho, 1), fila = bytes_de_imagen(m.ancho, 1);
    for (std::uint32_t f = 0; f < m.alto; ++f) {
      std::memcpy(e.buffer.data() + fila * f, imagen.pixeles.data() + fila_origen * f, fila);
    }
    return vista;
  }
  if (!cabe_en_int(imagen.ancho, imagen.alto) || !cabe_en_int(m.ancho, m.alto)) {
    return error_cod(texto_codificar::IMAGEN_ENORME);
  }
  // Channel order does not matter to the filter: all four are treated alike.
  int r = libyuv::ARGBScale(imagen.pixeles.data(), static_cast<int>(imagen.ancho * BYTES_POR_PIXEL),
                            static_cast<int>(imagen.ancho), static_cast<int>(imagen.alto), e.buffer.data(),
                            static_cast<int>(m.ancho * BYTES_POR_PIXEL), static_cast<int>(m.ancho),
                            static_cast<int>(m.alto), libyuv::kFilterBox);
  if (r != 0) return error_cod(texto_codificar::ESCALADO);
  return vista;
}

}  // namespace nucleo
