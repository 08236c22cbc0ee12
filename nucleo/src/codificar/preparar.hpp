#pragma once
// The picture an encoder is given, kept from one captured image to the
// next: when a small part of the screen changed, only the rows it touched
// are scaled and converted again, and the kept picture comes out byte for
// byte as preparing the whole image would make it.
#include <cstdint>
#include <optional>
#include <utility>

#include "codificar/escalar.hpp"

namespace nucleo {

// The rows of `nueva` that differ from `anterior`: from the first to the
// last row that changed, empty for the same picture, every row when there
// is nothing to compare with or its size or pixel order differ.
Franja filas_cambiadas(const std::optional<Imagen>& anterior, const Imagen& nueva);

class PreparadorImagen {
 public:
  // `yuv` also keeps the I420 picture (even sizes only: `pares` true).
  PreparadorImagen(std::uint32_t ancho_max, bool pares, bool yuv);

  // Brings the kept picture up to `imagen`. `cambio` holds the rows that
  // differ from the image confirmed last; every row is redone when there is
  // none, or it was of another size or order, or other images were
  // prepared since.
  Resultado<void> preparar(const Imagen& imagen, Franja cambio);
  // The image prepared last is the one the next is compared with (it was
  // encoded and sent). Until this is called, the next is prepared whole.
  void confirmar() { vigente_ = std::exchange(preparada_, std::nullopt); }

  // The scaled 4-byte picture; it may be the image's own pixels, so it is
  // valid while that image lives and until the next call.
  const VistaImagen& vista() const { return vista_; }
  // The I420 planes: Y of vista's size, U and V a quarter each.
  std::uint8_t* y() { return yuv_.data(); }
  std::uint8_t* u() { return yuv_.data() + std::uint64_t{vista_.ancho} * vista_.alto; }
  std::uint8_t* v() { return u() + std::uint64_t{vista_.ancho / 2} * (vista_.alto / 2); }

  // Measurements only: every image prepared whole.
  void siempre_entera(bool entera) { entera_ = entera; }

 private:
  struct Forma {
    std::uint32_t ancho = 0, alto = 0;
    std::uint8_t orden = ORDEN_RGBA;
    bool operator==(const Forma&) const = default;
  };

  EscaladorImagen escalador_;
  bool con_yuv_;
  bool entera_ = false;
  Bytes yuv_;
  VistaImagen vista_;
  // The image the kept pictures stand for, once confirmed.
  std::optional<Forma> vigente_, preparada_;
};

}  // namespace nucleo
