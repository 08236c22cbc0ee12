#include "control/inyector_x11.hpp"

#include <xcb/xtest.h>

#include <cstdlib>

#include "control/teclas.hpp"
#include "control/textos.hpp"
#include "x11/conexion.hpp"

namespace nucleo {

namespace {

Fallo error_control(std::string texto) { return Fallo(ErrorNucleo::control(std::move(texto))); }

std::string texto_sin_conexion(const std::string& pantalla) {
  const char* nombre = pantalla.empty() ? std::getenv("DISPLAY") : pantalla.c_str();
  if (!nombre || !*nombre) return texto_control::SIN_CONEXION_X;
  return std::string(texto_control::SIN_CONEXION_X) + " " + nombre;
}

}  // namespace

Resultado<std::unique_ptr<InyectorX11>> InyectorX11::abrir(const Rectangulo& rectangulo,
                                                           const std::string& pantalla) {
  int numero = 0;
  xcb_connection_t* c = nucleo::conectar_x11(pantalla.empty() ? nullptr : pantalla.c_str(), &numero);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return error_control(texto_sin_conexion(pantalla));
  }
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  if (!xtest || !xtest->present) {
    xcb_disconnect(c);
    return error_control(texto_control::SIN_XTEST);
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < numero && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return error_control(texto_sin_conexion(pantalla));
  }
  return std::unique_ptr<InyectorX11>(new InyectorX11(c, it.data->root, rectangulo));
}

InyectorX11::~InyectorX11() { xcb_disconnect(conexion_); }

Resultado<void> InyectorX11::evento(std::uint8_t tipo, std::uint8_t detalle, PuntoX* punto) {
  if (xcb_connection_has_error(conexion_)) return error_control(texto_control::CONEXION_X_PERDIDA);
  auto cookie = xcb_test_fake_input_checked(conexion_, tipo, detalle, XCB_CURRENT_TIME,
                                            punto ? raiz_ : xcb_window_t{XCB_WINDOW_NONE}, punto ? punto->x : 0,
                                            punto ? punto->y : 0, 0);
  xcb_generic_error_t* error = xcb_request_check(conexion_, cookie);
  if (error) {
    int codigo = error->error_code;
    std::free(error);
    return error_control(texto_control::evento_rechazado(codigo));
  }
  if (xcb_connection_has_error(conexion_)) return error_control(texto_control::CONEXION_X_PERDIDA);
  return {};
}

Resultado<void> InyectorX11::inyectar_entrada(const Mensaje& mensaje) {
  if (auto m = std::get_if<msg::Raton>(&mensaje)) return raton(*m);
  if (auto m = std::get_if<msg::Boton>(&mensaje)) return boton(*m);
  if (auto m = std::get_if<msg::Rueda>(&mensaje)) return rueda(*m);
  if (auto m = std::get_if<msg::Tecla>(&mensaje)) return tecla(*m);
  return {};
}

Resultado<void> InyectorX11::raton(const msg::Raton& m) {
  auto punto = punto_en_pantalla(rectangulo_, m.x, m.y);
  if (!punto) return Fallo(punto.error());
  // Detail 0: an absolute position on the root window.
  return evento(XCB_MOTION_NOTIFY, 0, &*punto);
}

Resultado<void> InyectorX11::boton(const msg::Boton& m) {
  std::uint8_t x = boton_x(m.boton);
  if (x == 0) return error_control(texto_control::BOTON_DESCONOCIDO);
  auto r = evento(m.presionado ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, x);
  if (!r) return r;
  if (m.presionado) botones_presionados_.insert(m.boton);
  else botones_presionados_.erase(m.boton);
  return {};
}

Resultado<void> InyectorX11::rueda(const msg::Rueda& m) {
  // Wheel buttons go down and up in one step: never held.
  for (const auto& eje : clics_rueda(m.dx, m.dy)) {
    for (std::uint32_t i = 0; i < eje.veces; ++i) {
      if (auto r = evento(XCB_BUTTON_PRESS, eje.boton); !r) return r;
      if (auto r = evento(XCB_BUTTON_RELEASE, eje.boton); !r) return r;
    }
  }
  return {};
}

Resultado<void> InyectorX11::tecla(const msg::Tecla& m) {
  const FilaTecla* fila = buscar_tecla(m.codigo);
  // Keys this host does not know (Fn and the like) are left out quietly.
  if (!fila || fila->evdev == SIN_CODIGO) return {};
  std::uint16_t codigo = codigo_x(*fila);
  auto r = evento(m.presionado ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<std::uint8_t>(codigo));
  if (!r) return r;
  if (m.presionado) teclas_presionadas_.insert(codigo);
  else teclas_presionadas_.erase(codigo);
  return {};
}

void InyectorX11::soltar_todo() {
  for (std::uint16_t codigo : teclas_presionadas_) (void)evento(XCB_KEY_RELEASE, static_cast<std::uint8_t>(codigo));
  teclas_presionadas_.clear();
  for (BotonRaton b : botones_presionados_) (void)evento(XCB_BUTTON_RELEASE, boton_x(b));
  botones_presionados_.clear();
}

Resultado<std::unique_ptr<Inyector>> crear_inyector(const Rectangulo& rectangulo) {
  return fabrica_inyector_x11()(rectangulo);
}

FabricaInyector fabrica_inyector_x11(std::string pantalla) {
  return [pantalla = std::move(pantalla)](const Rectangulo& rectangulo) -> Resultado<std::unique_ptr<Inyector>> {
    auto inyector = InyectorX11::abrir(rectangulo, pantalla);
    if (!inyector) return Fallo(inyector.error());
    return std::unique_ptr<Inyector>(std::move(*inyector));
  };
}

}  // namespace nucleo
