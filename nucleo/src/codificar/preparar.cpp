#include "codificar/preparar.hpp"

#include <algorithm>
#include <cstring>

#include "codificar/yuv.hpp"

namespace nucleo {

Franja filas_cambiadas(const std::optional<Imagen>& anterior, const Imagen& nueva) {
  const Franja todas{0, nueva.alto};
  if (!anterior || anterior->ancho != nueva.ancho || anterior->alto != nueva.alto ||
      anterior->orden != nueva.orden || anterior->pixeles.size() != nueva.pixeles.size() ||
      nueva.pixeles.size() != bytes_de_imagen(nueva.ancho, nueva.alto)) {
    return todas;
  }
  // From both ends inwards: the rows between the first and the last change
  // are redone anyway, so they need not be compared.
  const std::size_t fila = bytes_de_imagen(nueva.ancho, 1);
  const std::uint8_t* a = anterior->pixeles.data();
  const std::uint8_t* b = nueva.pixeles.data();
  auto igual = [&](std::uint32_t f) { return std::memcmp(a + fila * f, b + fila * f, fila) == 0; };
  std::uint32_t desde = 0;
  while (desde < nueva.alto && igual(desde)) ++desde;
  if (desde == nueva.alto) return {};
  std::uint32_t hasta = nueva.alto;
  while (hasta > desde + 1 && igual(hasta - 1)) --hasta;
  return {desde, hasta};
}

PreparadorImagen::PreparadorImagen(std::uint32_t ancho_max, bool pares, bool yuv)
    : escalador_{ancho_max, pares, {}}, con_yuv_(yuv) {}

Resultado<void> PreparadorImagen::preparar(const Imagen& imagen, Franja cambio) {
  const Forma forma{imagen.ancho, imagen.alto, imagen.orden};
  if (entera_ || vigente_ != forma) cambio = {0, imagen.alto};
  // Whatever happens below, the kept pictures stand for no image until
  // this one is confirmed.
  vigente_.reset();
  preparada_.reset();
  Franja hechas;
  auto vista = escalar_franja(escalador_, imagen, cambio, hechas);
  if (!vista) return Fallo(std::move(vista.error()));
  const bool mismo_tamano = vista->ancho == vista_.ancho && vista->alto == vista_.alto;
  vista_ = *vista;
  if (con_yuv_) {
    const std::uint32_t ancho = vista_.ancho, alto = vista_.alto;
    const std::uint64_t bytes = std::uint64_t{ancho} * alto * 3 / 2;
    if (!mismo_tamano || yuv_.size() != bytes) {
      yuv_.assign(bytes, 0);
      hechas = {0, alto};
    }
    // Each pair of rows gives its own Y rows and one row of U and V.
    const std::uint32_t desde = hechas.desde & ~1u, hasta = std::min(alto, (hechas.hasta + 1) & ~1u);
    if (desde < hasta) {
      const std::uint64_t mitad = ancho / 2;
      rgba_a_i420(vista_.pixeles + bytes_de_imagen(ancho, desde), ancho, hasta - desde, vista_.orden == ORDEN_RGBA,
                  y() + std::uint64_t{ancho} * desde, u() + mitad * (desde / 2), v() + mitad * (desde / 2));
    }
  }
  preparada_ = forma;
  return {};
}

}  // namespace nucleo
