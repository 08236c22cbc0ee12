#include "apoyo/pintor_x.hpp"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "x11/conexion.hpp"

namespace prueba {

nucleo::Pixeles patron_rgba(std::uint32_t ancho, std::uint32_t alto, std::uint32_t semilla) {
  nucleo::Pixeles p(std::size_t{ancho} * alto * 4);
  for (std::uint32_t y = 0; y < alto; ++y) {
    for (std::uint32_t x = 0; x < ancho; ++x) {
      std::uint8_t* q = &p[(std::size_t{y} * ancho + x) * 4];
      q[0] = static_cast<std::uint8_t>(x * 7 + y * 3 + semilla);
      q[1] = static_cast<std::uint8_t>(x * 13 + y * 5 + semilla * 3);
      q[2] = static_cast<std::uint8_t>(x ^ (y * 11) ^ semilla);
      q[3] = 0xff;
    }
  }
  return p;
}

PintorX::PintorX(const std::string& pantalla) {
  conexion_ = nucleo::conectar_x11(pantalla.c_str(), nullptr);
  if (xcb_connection_has_error(conexion_)) {
    xcb_disconnect(conexion_);
    conexion_ = nullptr;
    return;
  }
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conexion_)).data;
  raiz_ = s->root;
  gc_ = xcb_generate_id(conexion_);
  xcb_create_gc(conexion_, gc_, raiz_, 0, nullptr);
  std::free(xcb_randr_query_version_reply(conexion_, xcb_randr_query_version(conexion_, 1, 5), nullptr));
}

PintorX::~PintorX() {
  if (conexion_) xcb_disconnect(conexion_);
}

void PintorX::pintar(std::int16_t x, std::int16_t y, std::uint32_t ancho, std::uint32_t alto,
                     const nucleo::Pixeles& rgba) {
  // The server's pixels are 0x00RRGGBB words, least significant byte first.
  std::vector<std::uint8_t> bgrx(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    bgrx[i] = rgba[i + 2];
    bgrx[i + 1] = rgba[i + 1];
    bgrx[i + 2] = rgba[i];
    bgrx[i + 3] = 0;
  }
  // Bands that fit the plain request size.
  const std::uint32_t filas = std::max<std::uint32_t>(1, 60000 / ancho);
  for (std::uint32_t f = 0; f < alto; f += filas) {
    std::uint32_t n = std::min(filas, alto - f);
    xcb_put_image(conexion_, XCB_IMAGE_FORMAT_Z_PIXMAP, raiz_, gc_, ancho, n, x, y + f, 0, 24, ancho * n * 4,
                  bgrx.data() + std::size_t{f} * ancho * 4);
  }
  std::free(xcb_get_input_focus_reply(conexion_, xcb_get_input_focus(conexion_), nullptr));
}

void PintorX::rellenar(std::int16_t x, std::int16_t y, std::uint16_t ancho, std::uint16_t alto, std::uint8_t r,
                       std::uint8_t g, std::uint8_t b) {
  std::uint32_t color = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  xcb_change_gc(conexion_, gc_, XCB_GC_FOREGROUND, &color);
  xcb_rectangle_t rect{x, y, ancho, alto};
  xcb_poly_fill_rectangle(conexion_, raiz_, gc_, 1, &rect);
  std::free(xcb_get_input_focus_reply(conexion_, xcb_get_input_focus(conexion_), nullptr));
}

std::uint32_t PintorX::atomo(const std::string& nombre) {
  auto* r = xcb_intern_atom_reply(conexion_, xcb_intern_atom(conexion_, 0, nombre.size(), nombre.c_str()), nullptr);
  std::uint32_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

bool PintorX::poner_monitor(const std::string& nombre, bool primario, std::int16_t x, std::int16_t y,
                            std::uint16_t ancho, std::uint16_t alto, bool con_salida) {
  xcb_randr_output_t salida = 0;
  if (con_salida) {
    auto* recursos = xcb_randr_get_screen_resources_current_reply(
        conexion_, xcb_randr_get_screen_resources_current(conexion_, raiz_), nullptr);
    if (!recursos || recursos->num_outputs < 1) {
      std::free(recursos);
      return false;
    }
    salida = xcb_randr_get_screen_resources_current_outputs(recursos)[0];
    std::free(recursos);
  }
  alignas(4) std::uint8_t info[sizeof(xcb_randr_monitor_info_t) + sizeof(xcb_randr_output_t)] = {};
  auto* m = reinterpret_cast<xcb_randr_monitor_info_t*>(info);
  m->name = atomo(nombre);
  m->primary = primario;
  m->nOutput = con_salida ? 1 : 0;
  m->x = x;
  m->y = y;
  m->width = ancho;
  m->height = alto;
  m->width_in_millimeters = 500;
  m->height_in_millimeters = 300;
  if (con_salida) std::memcpy(info + sizeof(*m), &salida, sizeof salida);
  // Written by hand: libxcb 1.15's generated RRSetMonitor sends a wrong
  // request length for a monitor with outputs.
  // This server refuses to redefine a monitor in place: drop it first.
  std::free(xcb_request_check(conexion_, xcb_randr_delete_monitor_checked(conexion_, raiz_, m->name)));
  xcb_randr_set_monitor_request_t cabecera{};
  cabecera.window = raiz_;
  iovec partes[4];
  partes[2] = {&cabecera, sizeof cabecera};
  partes[3] = {info, sizeof(*m) + (con_salida ? sizeof salida : 0)};
  xcb_protocol_request_t pedido{2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
  xcb_void_cookie_t galleta{xcb_send_request(conexion_, XCB_REQUEST_CHECKED, partes + 2, &pedido)};
  xcb_generic_error_t* error = xcb_request_check(conexion_, galleta);
  std::free(error);
  return error == nullptr;
}

bool PintorX::quitar_monitores(const std::vector<std::string>& nombres) {
  auto* recursos = xcb_randr_get_screen_resources_current_reply(
      conexion_, xcb_randr_get_screen_resources_current(conexion_, raiz_), nullptr);
  if (!recursos || recursos->num_crtcs < 1) {
    std::free(recursos);
    return false;
  }
  xcb_randr_crtc_t crtc = xcb_randr_get_screen_resources_current_crtcs(recursos)[0];
  auto* r = xcb_randr_set_crtc_config_reply(
      conexion_,
      xcb_randr_set_crtc_config(conexion_, crtc, XCB_CURRENT_TIME, recursos->config_timestamp, 0, 0, XCB_NONE,
                                XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
      nullptr);
  std::free(recursos);
  bool bien = r && r->status == XCB_RANDR_SET_CONFIG_SUCCESS;
  std::free(r);
  for (const auto& n : nombres) {
    std::free(xcb_request_check(conexion_, xcb_randr_delete_monitor_checked(conexion_, raiz_, atomo(n))));
  }
  return bien;
}

std::vector<std::uint32_t> PintorX::monitores() {
  std::vector<std::uint32_t> nombres;
  auto* lista = xcb_randr_get_monitors_reply(conexion_, xcb_randr_get_monitors(conexion_, raiz_, 1), nullptr);
  if (!lista) return nombres;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(lista); it.rem; xcb_randr_monitor_info_next(&it)) {
    nombres.push_back(it.data->name);
  }
  std::free(lista);
  return nombres;
}

}  // namespace prueba
