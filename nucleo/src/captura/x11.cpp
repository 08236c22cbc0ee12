// The X11 capture package: monitors from RandR, pixels of the monitor's area
// of the root window through MIT-SHM, or plain GetImage where the server
// refuses shared memory (a remote display, a server without the extension).
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "x11/conexion.hpp"
#include "captura/paquete.hpp"
#include "captura/pixeles.hpp"
#include "captura/textos.hpp"

namespace nucleo {

namespace {

struct LiberarC {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Respuesta = std::unique_ptr<T, LiberarC>;

Fallo error_captura(const char* texto) { return Fallo(ErrorNucleo::captura(texto)); }

// 24-bit true colour in 32-bit pixels is what every current server uses;
// anything else is refused when the package opens rather than mid-session.
bool formato_admitido(const xcb_setup_t* setup, const xcb_screen_t* pantalla) {
  if (pantalla->root_depth != 24 && pantalla->root_depth != 32) return false;
  bool bpp32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == pantalla->root_depth) bpp32 = f.data->bits_per_pixel == 32;
  }
  if (!bpp32) return false;
  for (auto d = xcb_screen_allowed_depths_iterator(pantalla); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != pantalla->root_visual) continue;
      return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    }
  }
  return false;
}

// Shared-memory segments attached to the server. A capture is read into a
// free segment and the image keeps it, so the pixels are never copied out;
// dropping the image, on any thread and even after the package has closed,
// hands the segment back. Only the capture thread talks to the server: it
// detaches segments, and the ones still lent when it disconnects are
// detached by the server with the connection.
struct Segmento {
  std::uint8_t* memoria = nullptr;
  xcb_shm_seg_t id = 0;
  std::uint64_t tamano = 0;
};

class ReservaSegmentos {
 public:
  // Enough for the image the encoder keeps to compare, the one it is
  // encoding and the one being captured, with one to spare.
  static constexpr int MAXIMO = 4;

  explicit ReservaSegmentos(xcb_connection_t* conexion) : conexion_(conexion) {}

  // A free segment of at least `bytes`, a new one while fewer than MAXIMO
  // exist, or none (every segment lent, or the server refused a new one;
  // `rehusado` tells which).
  std::optional<Segmento> tomar(std::uint64_t bytes, bool& rehusado) {
    rehusado = false;
    std::vector<Segmento> pequenos;
    std::optional<Segmento> hallado;
    {
      std::lock_guard g(candado_);
      while (!libres_.empty() && !hallado) {
        Segmento s = libres_.back();
        libres_.pop_back();
        if (s.tamano >= bytes) {
          hallado = s;
        } else {
          pequenos.push_back(s);
          --existentes_;
        }
      }
      if (!hallado && existentes_ >= MAXIMO) {
        soltar(pequenos);
        return std::nullopt;
      }
      if (!hallado) ++existentes_;
    }
    soltar(pequenos);
    if (hallado) return hallado;
    auto nuevo = crear(bytes);
    if (!nuevo) {
      std::lock_guard g(candado_);
      --existentes_;
      rehusado = true;
    }
    return nuevo;
  }

  // Back from an image, or unused after a failed read.
  void devolver(const Segmento& s) {
    std::lock_guard g(candado_);
    if (cerrada_) {
      shmdt(s.memoria);
      return;
    }
    libres_.push_back(s);
  }

  // Before the connection goes: free segments are detached now, lent ones
  // when their image is dropped.
  void cerrar() {
    std::vector<Segmento> libres;
    {
      std::lock_guard g(candado_);
      cerrada_ = true;
      libres.swap(libres_);
      existentes_ = 0;
    }
    soltar(libres);
  }

  // Drops the free segments (the server refused to read into one).
  void vaciar() {
    std::vector<Segmento> libres;
    {
      std::lock_guard g(candado_);
      libres.swap(libres_);
      existentes_ -= static_cast<int>(libres.size());
    }
    soltar(libres);
  }

 private:
  std::optional<Segmento> crear(std::uint64_t bytes) {
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return std::nullopt;
    void* memoria = shmat(id, nullptr, 0);
    if (memoria == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return std::nullopt;
    }
    xcb_shm_seg_t segmento = xcb_generate_id(conexion_);
    xcb_generic_error_t* error = xcb_request_check(conexion_, xcb_shm_attach_checked(conexion_, segmento, id, 0));
    // Both sides are attached (or the server refused): marking it removed
    // now means the segment cannot outlive us.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      shmdt(memoria);
      return std::nullopt;
    }
    return Segmento{static_cast<std::uint8_t*>(memoria), segmento, bytes};
  }

  void soltar(const std::vector<Segmento>& segmentos) {
    for (const Segmento& s : segmentos) {
      xcb_shm_detach(conexion_, s.id);
      shmdt(s.memoria);
    }
    if (!segmentos.empty()) xcb_flush(conexion_);
  }

  xcb_connection_t* conexion_;
  std::mutex candado_;
  std::vector<Segmento> libres_;
  int existentes_ = 0;
  bool cerrada_ = false;
};

class PaqueteX11 final : public PaqueteCaptura {
 public:
  PaqueteX11(xcb_connection_t* conexion, xcb_window_t raiz, bool lsb, bool shm, std::uint8_t randr_evento)
      : conexion_(conexion),
        raiz_(raiz),
        lsb_(lsb),
        shm_(shm),
        randr_evento_(randr_evento),
        segmentos_(std::make_shared<ReservaSegmentos>(conexion)) {
    // Notices of a new screen size or monitor layout: the root window's
    // configuration (also sent when monitors are set or deleted) and
    // RandR's screen and CRTC changes.
    const std::uint32_t mascara = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conexion_, raiz_, XCB_CW_EVENT_MASK, &mascara);
    xcb_randr_select_input(conexion_, raiz_,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(conexion_);
  }
  ~PaqueteX11() override {
    segmentos_->cerrar();
    xcb_disconnect(conexion_);
  }

  Resultado<std::vector<InfoMonitor>> monitores() override {
    Respuesta<xcb_randr_get_monitors_reply_t> lista(
        xcb_randr_get_monitors_reply(conexion_, xcb_randr_get_monitors(conexion_, raiz_, 1), nullptr));
    if (!lista) return error_captura(texto_captura::CONEXION_X_PERDIDA);
    std::vector<InfoMonitor> monitores;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(lista.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
      // X has no per-monitor scale: pointer positions are root pixels.
      monitores.push_back({it.data->name, it.data->primary != 0, it.data->x, it.data->y, it.data->width,
                           it.data->height, 1.0});
    }
    return monitores;
  }

  Resultado<Imagen> capturar(std::uint32_t id) override {
    // The monitor's area is kept until the server says the screen or its
    // monitors changed. Such a notice reaches this connection before the
    // answer to any image request made after the change, so one that shows
    // up once the image is in means the area may be stale: look it up
    // again and capture once more.
    for (int intento = 0;; ++intento) {
      recoger_avisos();
      if (cambiado_ || !area_ || area_->id != id) {
        cambiado_ = false;
        area_.reset();
        auto area = buscar_area(id);
        if (!area) return Fallo(std::move(area.error()));
        area_ = *area;
      }
      auto imagen = capturar_area(*area_);
      recoger_avisos();
      if (!cambiado_ || intento == 1) return imagen;
    }
  }

 private:
  // The monitor's part of the root window, as GetImage wants it.
  struct Area {
    std::uint32_t id = 0;
    std::int16_t x = 0, y = 0;
    std::uint16_t ancho = 0, alto = 0;
  };

  // Drains the notices that arrived; one that says the screen's size or
  // its monitors may have changed marks the kept area stale.
  void recoger_avisos() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(conexion_)) {
      const std::uint8_t tipo = e->response_type & 0x7f;
      if (tipo == XCB_CONFIGURE_NOTIFY || (randr_evento_ && tipo >= randr_evento_ && tipo < randr_evento_ + 2)) {
        cambiado_ = true;
      }
      std::free(e);
    }
  }

  Resultado<Area> buscar_area(std::uint32_t id) {
    auto pedido_monitores = xcb_randr_get_monitors(conexion_, raiz_, 1);
    auto pedido_geometria = xcb_get_geometry(conexion_, raiz_);
    Respuesta<xcb_randr_get_monitors_reply_t> lista(
        xcb_randr_get_monitors_reply(conexion_, pedido_monitores, nullptr));
    Respuesta<xcb_get_geometry_reply_t> raiz(xcb_get_geometry_reply(conexion_, pedido_geometria, nullptr));
    if (!lista || !raiz) return error_captura(texto_captura::CONEXION_X_PERDIDA);
    const xcb_randr_monitor_info_t* monitor = nullptr;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(lista.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
      if (it.data->name == id) {
        monitor = it.data;
        break;
      }
    }
    if (!monitor) return error_captura(texto_captura::MONITOR_IDO);

    // GetImage outside the root window is an error: keep to its area.
    std::int64_t x0 = std::max<std::int64_t>(monitor->x, 0);
    std::int64_t y0 = std::max<std::int64_t>(monitor->y, 0);
    std::int64_t x1 = std::min<std::int64_t>(std::int64_t{monitor->x} + monitor->width, raiz->width);
    std::int64_t y1 = std::min<std::int64_t>(std::int64_t{monitor->y} + monitor->height, raiz->height);
    if (x1 <= x0 || y1 <= y0) return error_captura(texto_captura::MONITOR_FUERA);
    return Area{id, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0), static_cast<std::uint16_t>(x1 - x0),
                static_cast<std::uint16_t>(y1 - y0)};
  }

  // On an LSB-first server the pixels are B, G, R and a pad byte in memory:
  // the image is the server's buffer as it is. A most-significant-first
  // server's are reordered into our own bytes.
  Resultado<Imagen> capturar_area(const Area& a) {
    const std::uint64_t bytes = bytes_de_imagen(a.ancho, a.alto);
    Imagen imagen;
    imagen.ancho = a.ancho;
    imagen.alto = a.alto;
    imagen.orden = lsb_ ? ORDEN_BGRA : ORDEN_RGBA;
    auto entregar = [&](std::shared_ptr<void> dueno, std::uint8_t* datos) {
      if (lsb_) {
        imagen.pixeles = Pixeles::prestados(std::move(dueno), datos, bytes);
      } else {
        imagen.pixeles = Pixeles(bytes);
        x_a_rgba(datos, imagen.pixeles.data(), bytes / BYTES_POR_PIXEL, false);
      }
      return std::move(imagen);
    };
    if (shm_) {
      if (auto s = leer_con_shm(a.x, a.y, a.ancho, a.alto, bytes)) {
        std::uint8_t* memoria = s->memoria;
        // The holder hands the segment back when the image lets it go.
        std::shared_ptr<void> dueno(memoria, [reserva = segmentos_, s = *s](void*) { reserva->devolver(s); });
        return entregar(std::move(dueno), memoria);
      }
    }
    Respuesta<xcb_get_image_reply_t> datos(xcb_get_image_reply(
        conexion_, xcb_get_image(conexion_, XCB_IMAGE_FORMAT_Z_PIXMAP, raiz_, a.x, a.y, a.ancho, a.alto, ~0u),
        nullptr));
    if (!datos) {
      return error_captura(xcb_connection_has_error(conexion_) ? texto_captura::CONEXION_X_PERDIDA
                                                                : texto_captura::IMAGEN_X);
    }
    if (static_cast<std::uint64_t>(xcb_get_image_data_length(datos.get())) < bytes) {
      return error_captura(texto_captura::IMAGEN_X);
    }
    std::uint8_t* pixeles = xcb_get_image_data(datos.get());
    return entregar(std::shared_ptr<void>(datos.release(), std::free), pixeles);
  }

  // The segment that now holds the area, or none: every segment is lent
  // (plain GetImage this once) or the server refused shared memory, which
  // switches this package to GetImage for good.
  std::optional<Segmento> leer_con_shm(std::int16_t x, std::int16_t y, std::uint16_t ancho, std::uint16_t alto,
                                       std::uint64_t bytes) {
    bool rehusado = false;
    auto segmento = segmentos_->tomar(bytes, rehusado);
    if (!segmento) {
      if (rehusado) shm_ = false;
      return std::nullopt;
    }
    xcb_generic_error_t* error = nullptr;
    Respuesta<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        conexion_,
        xcb_shm_get_image(conexion_, raiz_, x, y, ancho, alto, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segmento->id, 0),
        &error));
    std::free(error);
    if (!r || r->size < bytes) {
      segmentos_->devolver(*segmento);
      // A refusal because the area left the screen a moment ago is not
      // a server without shared memory: the caller looks the area up again.
      recoger_avisos();
      if (!cambiado_) {
        segmentos_->vaciar();
        shm_ = false;
      }
      return std::nullopt;
    }
    return segmento;
  }

  xcb_connection_t* conexion_;
  xcb_window_t raiz_;
  bool lsb_;
  bool shm_;
  std::uint8_t randr_evento_;
  std::optional<Area> area_;
  bool cambiado_ = false;
  std::shared_ptr<ReservaSegmentos> segmentos_;
};

}  // namespace

Resultado<std::unique_ptr<PaqueteCaptura>> abrir_paquete_x11(const std::string& nombre) {
  int numero = 0;
  xcb_connection_t* conexion = nucleo::conectar_x11(nombre.empty() ? nullptr : nombre.c_str(), &numero);
  if (xcb_connection_has_error(conexion)) {
    xcb_disconnect(conexion);
    return error_captura(texto_captura::SIN_CONEXION_X);
  }
  auto cerrar = [&](const char* texto) {
    xcb_disconnect(conexion);
    return error_captura(texto);
  };
  const xcb_setup_t* setup = xcb_get_setup(conexion);
  auto it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < numero && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) return cerrar(texto_captura::SIN_CONEXION_X);
  const xcb_screen_t* pantalla = it.data;
  if (!formato_admitido(setup, pantalla)) return cerrar(texto_captura::FORMATO_X);

  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conexion, &xcb_randr_id);
  if (!randr || !randr->present) return cerrar(texto_captura::SIN_RANDR);
  Respuesta<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(conexion, xcb_randr_query_version(conexion, 1, 5), nullptr));
  if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5)) {
    return cerrar(texto_captura::SIN_RANDR);
  }

  bool shm = false;
  const xcb_query_extension_reply_t* ext_shm = xcb_get_extension_data(conexion, &xcb_shm_id);
  if (ext_shm && ext_shm->present) {
    Respuesta<xcb_shm_query_version_reply_t> v(
        xcb_shm_query_version_reply(conexion, xcb_shm_query_version(conexion), nullptr));
    shm = v != nullptr;
  }
  bool lsb = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  return std::unique_ptr<PaqueteCaptura>(
      std::make_unique<PaqueteX11>(conexion, pantalla->root, lsb, shm, randr->first_event));
}

}  // namespace nucleo
