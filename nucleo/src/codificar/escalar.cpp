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

Franja filas_escaladas(Franja cambio, std::uint32_t origen, std::uint32_t destino) {
  if (cambio.vacia() || origen == 0) return {};
  // Row j of the result reads source rows within j * s - 1 .. (j + 1) * s + 1,
  // s = origen / destino (the bilinear taps and the box's start, both in
  // 16.16 steps that round down): one row more on each side.
  const std::uint64_t o = origen, d = destino;
  std::uint64_t desde = cambio.desde >= 2 ? (cambio.desde - 2) * d / o : 0;
  desde = desde >= 1 ? desde - 1 : 0;
  const std::uint64_t hasta = ((std::uint64_t{cambio.hasta} + 2) * d + o - 1) / o + 1;
  return {static_cast<std::uint32_t>(std::min(desde, d)), static_cast<std::uint32_t>(std::min(hasta, d))};
}

Resultado<VistaImagen> escalar_imagen(EscaladorImagen& e, const Imagen& imagen) {
  Franja hechas;
  return escalar_franja(e, imagen, {0, imagen.alto}, hechas);
}

Resultado<VistaImagen> escalar_franja(EscaladorImagen& e, const Imagen& imagen, Franja cambio, Franja& hechas) {
  hechas = {};
  if (auto v = validar_imagen(imagen); !v) return Fallo(std::move(v.error()));
  const Medidas m = medidas_escaladas(imagen.ancho, imagen.alto, e.ancho_max, e.pares);
  const Franja todas{0, imagen.alto};
  cambio.hasta = std::min(cambio.hasta, imagen.alto);
  if (m.ancho == imagen.ancho && m.alto == imagen.alto) {
    if (!cambio.vacia()) hechas = cambio;
    return VistaImagen{imagen.pixeles.data(), imagen.ancho, imagen.alto, imagen.orden};
  }
  const std::uint64_t bytes = bytes_de_imagen(m.ancho, m.alto);
  if (e.buffer.size() != bytes) {
    // What the buffer held was of another size: nothing of it stands.
    e.buffer.resize(bytes);
    cambio = todas;
  }
  VistaImagen vista{e.buffer.data(), m.ancho, m.alto, imagen.orden};
  // At most one column and one row fewer: dropping them keeps every pixel
  // sharp. Only a target inside the image can be cut out of it; a larger
  // one (a 1-pixel-high screen made 2 high) is resampled.
  const bool recortar = m.ancho <= imagen.ancho && m.alto <= imagen.alto && m.ancho + 1 >= imagen.ancho &&
                        m.alto + 1 >= imagen.alto;
  if (recortar) {
    const std::uint64_t fila_origen = bytes_de_imagen(imagen.ancho, 1), fila = bytes_de_imagen(m.ancho, 1);
    const Franja copiar{cambio.desde, std::min(cambio.hasta, m.alto)};
    for (std::uint32_t f = copiar.desde; f < copiar.hasta; ++f) {
      std::memcpy(e.buffer.data() + fila * f, imagen.pixeles.data() + fila_origen * f, fila);
    }
    if (!copiar.vacia()) hechas = copiar;
    return vista;
  }
  if (!cabe_en_int(imagen.ancho, imagen.alto) || !cabe_en_int(m.ancho, m.alto)) {
    return error_cod(texto_codificar::IMAGEN_ENORME);
  }
  if (cambio.vacia()) return vista;
  // Growing rows or columns read outside a band as the filter sees it: a
  // whole picture then.
  if (m.alto > imagen.alto || m.ancho > imagen.ancho) cambio = todas;
  const Franja rehacer = cambio == todas ? Franja{0, m.alto} : filas_escaladas(cambio, imagen.alto, m.alto);
  // Channel order does not matter to the filter: all four are treated alike.
  // The clipped call computes each row as the whole call does.
  int r = libyuv::ARGBScaleClip(imagen.pixeles.data(), static_cast<int>(imagen.ancho * BYTES_POR_PIXEL),
                                static_cast<int>(imagen.ancho), static_cast<int>(imagen.alto), e.buffer.data(),
                                static_cast<int>(m.ancho * BYTES_POR_PIXEL), static_cast<int>(m.ancho),
                                static_cast<int>(m.alto), 0, static_cast<int>(rehacer.desde),
                                static_cast<int>(m.ancho), static_cast<int>(rehacer.hasta - rehacer.desde),
                                libyuv::kFilterBox);
  if (r != 0) return error_cod(texto_codificar::ESCALADO);
  hechas = rehacer;
  return vista;
}

}  // namespace nucleo
