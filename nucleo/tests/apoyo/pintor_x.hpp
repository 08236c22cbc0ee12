#pragma once
// Puts known pixels on an X server's root window and arranges its RandR
// monitors, so captures can be checked against what was painted.
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "captura/imagen.hpp"

namespace prueba {

// An RGBA picture of ancho x alto with a pattern that differs in every
// pixel and every channel, varied by `semilla`.
nucleo::Pixeles patron_rgba(std::uint32_t ancho, std::uint32_t alto, std::uint32_t semilla);

class PintorX {
 public:
  explicit PintorX(const std::string& pantalla);
  ~PintorX();
  PintorX(const PintorX&) = delete;
  PintorX& operator=(const PintorX&) = delete;

  bool conectado() const { return conexion_ != nullptr; }
  xcb_connection_t* conexion() const { return conexion_; }
  xcb_window_t raiz() const { return raiz_; }

  // RGBA pixels at (x, y) of the root window; returns once the server has
  // drawn them.
  void pintar(std::int16_t x, std::int16_t y, std::uint32_t ancho, std::uint32_t alto,
              const nucleo::Pixeles& rgba);
  void rellenar(std::int16_t x, std::int16_t y, std::uint16_t ancho, std::uint16_t alto, std::uint8_t r,
                std::uint8_t g, std::uint8_t b);

  // A user-defined RandR monitor (replacing one of that name); `con_salida` gives it the screen's one
  // output, which hides the automatic monitor of that output.
  bool poner_monitor(const std::string& nombre, bool primario, std::int16_t x, std::int16_t y, std::uint16_t ancho,
                     std::uint16_t alto, bool con_salida);
  // Switches the only CRTC off and drops the named monitors: no monitor left.
  bool quitar_monitores(const std::vector<std::string>& nombres);

  std::uint32_t atomo(const std::string& nombre);
  // Names of the active monitors in the server's order.
  std::vector<std::uint32_t> monitores();

 private:
  xcb_connection_t* conexion_ = nullptr;
  xcb_window_t raiz_ = 0;
  xcb_gcontext_t gc_ = 0;
};

}  // namespace prueba
