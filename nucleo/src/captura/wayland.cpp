// The Wayland capture package. A Wayland desktop gives no client its
// pixels; it hands out screenshots over D-Bus: first GNOME Shell's own
// service, else the desktop portal. The screenshot is a file that holds
// the whole screen, so it lives in a 0700 folder of ours (where the
// service lets us choose) and is deleted as soon as it has been read.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>

#include "captura/paquete.hpp"
#include "captura/textos.hpp"

namespace nucleo {

namespace {

constexpr const char* GNOME_NOMBRE = "org.gnome.Shell.Screenshot";
constexpr const char* GNOME_RUTA = "/org/gnome/Shell/Screenshot";
constexpr const char* PORTAL_NOMBRE = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_RUTA = "/org/freedesktop/portal/desktop";
constexpr const char* PORTAL_CAPTURA = "org.freedesktop.portal.Screenshot";
constexpr const char* PORTAL_PEDIDO = "org.freedesktop.portal.Request";
constexpr const char* PREFIJO_ARCHIVO = "pantalla-";

struct SoltarObjeto {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct SoltarVariante {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct SoltarError {
  void operator()(GError* e) const { g_error_free(e); }
};
struct SoltarTexto {
  void operator()(gchar* t) const { g_free(t); }
};
using Variante = std::unique_ptr<GVariant, SoltarVariante>;
using ErrorG = std::unique_ptr<GError, SoltarError>;
using TextoG = std::unique_ptr<gchar, SoltarTexto>;

// One attempt's own failure text, before both are joined into one error.
using Intento = tl::expected<Imagen, std::string>;

std::string texto_de(GError* e) {
  if (!e) return {};
  g_dbus_error_strip_remote_error(e);
  return e->message;
}

// Reads the file into RGBA and deletes it before anything else can fail.
Intento leer_y_borrar(const std::string& ruta) {
  GError* e = nullptr;
  std::unique_ptr<GdkPixbuf, SoltarObjeto> imagen(gdk_pixbuf_new_from_file(ruta.c_str(), &e));
  g_unlink(ruta.c_str());
  ErrorG error(e);
  if (!imagen) return tl::unexpected(std::string(texto_captura::ARCHIVO_ILEGIBLE) + ": " + texto_de(e));

  GdkPixbuf* p = imagen.get();
  const int ancho = gdk_pixbuf_get_width(p), alto = gdk_pixbuf_get_height(p);
  const int canales = gdk_pixbuf_get_n_channels(p), paso = gdk_pixbuf_get_rowstride(p);
  if (gdk_pixbuf_get_colorspace(p) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(p) != 8 ||
      (canales != 3 && canales != 4) || ancho <= 0 || alto <= 0 || paso < ancho * canales) {
    return tl::unexpected(std::string(texto_captura::FORMATO_ARCHIVO));
  }
  const std::uint64_t necesarios = std::uint64_t(paso) * std::uint64_t(alto - 1) + std::uint64_t(ancho) * canales;
  if (necesarios > gdk_pixbuf_get_byte_length(p)) return tl::unexpected(std::string(texto_captura::FORMATO_ARCHIVO));

  Imagen salida;
  salida.ancho = static_cast<std::uint32_t>(ancho);
  salida.alto = static_cast<std::uint32_t>(alto);
  salida.orden = ORDEN_RGBA;
  salida.pixeles.resize(bytes_de_imagen(salida.ancho, salida.alto));
  const guint8* origen = gdk_pixbuf_read_pixels(p);
  std::uint8_t* destino = salida.pixeles.data();
  for (int fila = 0; fila < alto; ++fila) {
    const guint8* o = origen + std::uint64_t(paso) * fila;
    std::uint8_t* d = destino + bytes_de_imagen(salida.ancho, 1) * fila;
    for (int i = 0; i < ancho; ++i, o += canales, d += 4) {
      d[0] = o[0];
      d[1] = o[1];
      d[2] = o[2];
      d[3] = canales == 4 ? o[3] : 0xff;
    }
  }
  return salida;
}

struct RespuestaPortal {
  bool llego = false;
  guint32 codigo = 2;
  std::string uri;
};

void al_responder(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parametros,
                  gpointer datos) {
  auto* r = static_cast<RespuestaPortal*>(datos);
  if (!g_variant_is_of_type(parametros, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* resultados = nullptr;
  g_variant_get(parametros, "(u@a{sv})", &r->codigo, &resultados);
  Variante dueno(resultados);
  const gchar* uri = nullptr;
  if (g_variant_lookup(resultados, "uri", "&s", &uri)) r->uri = uri;
  r->llego = true;
}

// Signals of one call are delivered to a main context of its own, pushed
// on this thread for as long as the call waits.
class ContextoPropio {
 public:
  ContextoPropio() : contexto_(g_main_context_new()) { g_main_context_push_thread_default(contexto_); }
  ~ContextoPropio() {
    g_main_context_pop_thread_default(contexto_);
    g_main_context_unref(contexto_);
  }
  GMainContext* get() const { return contexto_; }

 private:
  GMainContext* contexto_;
};

class PaqueteWayland final : public PaqueteCaptura {
 public:
  PaqueteWayland(GDBusConnection* bus, std::string carpeta, TiemposCaptura tiempos)
      : bus_(bus), carpeta_(std::move(carpeta)), tiempos_(tiempos) {}
  ~PaqueteWayland() override {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    borrar_carpeta();
  }

  // The screenshot services show the whole desktop as one picture, so the
  // desktop is one monitor at its origin; its size is a screenshot's.
  Resultado<std::vector<InfoMonitor>> monitores() override {
    auto imagen = tomar();
    if (!imagen) return Fallo(std::move(imagen.error()));
    return std::vector<InfoMonitor>{{0, true, 0, 0, imagen->ancho, imagen->alto, 1.0}};
  }

  Resultado<Imagen> capturar(std::uint32_t) override { return tomar(); }

 private:
  Resultado<Imagen> tomar() {
    Intento gnome = por_gnome();
    if (gnome) return std::move(*gnome);
    Intento portal = por_portal();
    if (portal) return std::move(*portal);
    return Fallo(ErrorNucleo::captura(texto_captura::ningun_servicio(gnome.error(), portal.error())));
  }

  Intento por_gnome() {
    const std::string ruta = carpeta_ + "/" + PREFIJO_ARCHIVO + std::to_string(++cuenta_) + ".png";
    GError* e = nullptr;
    Variante r(g_dbus_connection_call_sync(bus_, GNOME_NOMBRE, GNOME_RUTA, GNOME_NOMBRE, "Screenshot",
                                           g_variant_new("(bbs)", FALSE, FALSE, ruta.c_str()),
                                           G_VARIANT_TYPE("(bs)"), G_DBUS_CALL_FLAGS_NONE,
                                           static_cast<int>(tiempos_.llamada_dbus.count()), nullptr, &e));
    ErrorG error(e);
    if (!r) {
      g_unlink(ruta.c_str());
      return tl::unexpected(texto_de(e));
    }
    gboolean hecho = FALSE;
    const gchar* usada = nullptr;
    g_variant_get(r.get(), "(b&s)", &hecho, &usada);
    if (!hecho) {
      g_unlink(ruta.c_str());
      return tl::unexpected(std::string(texto_captura::GNOME_NO));
    }
    // Only a file inside our own folder is read and deleted: a name from
    // the service is never a licence to delete anything else.
    TextoG carpeta_usada(g_path_get_dirname(usada));
    if (ruta != usada && carpeta_ != carpeta_usada.get()) {
      g_unlink(ruta.c_str());
      return tl::unexpected(std::string(texto_captura::GNOME_OTRO_LUGAR));
    }
    std::string leida = usada;
    Intento imagen = leer_y_borrar(leida);
    if (leida != ruta) g_unlink(ruta.c_str());
    return imagen;
  }

  Intento por_portal() {
    ContextoPropio contexto;
    const gchar* unico = g_dbus_connection_get_unique_name(bus_);
    std::string remitente = unico && *unico == ':' ? unico + 1 : "";
    for (char& c : remitente) {
      if (c == '.') c = '_';
    }
    const std::string ficha = "vurno" + std::to_string(++cuenta_);
    std::string pedido = std::string(PORTAL_RUTA) + "/request/" + remitente + "/" + ficha;

    // Subscribed before the call, so an answer that comes at once is kept.
    RespuestaPortal respuesta;
    guint suscripcion = suscribir(pedido, &respuesta);
    GVariantBuilder opciones;
    g_variant_builder_init(&opciones, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&opciones, "{sv}", "handle_token", g_variant_new_string(ficha.c_str()));
    g_variant_builder_add(&opciones, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    GError* e = nullptr;
    Variante r(g_dbus_connection_call_sync(bus_, PORTAL_NOMBRE, PORTAL_RUTA, PORTAL_CAPTURA, "Screenshot",
                                           g_variant_new("(sa{sv})", "", &opciones), G_VARIANT_TYPE("(o)"),
                                           G_DBUS_CALL_FLAGS_NONE, static_cast<int>(tiempos_.llamada_dbus.count()),
                                           nullptr, &e));
    ErrorG error(e);
    if (!r) {
      g_dbus_connection_signal_unsubscribe(bus_, suscripcion);
      return tl::unexpected(texto_de(e));
    }
    const gchar* devuelto = nullptr;
    g_variant_get(r.get(), "(&o)", &devuelto);
    if (pedido != devuelto && !respuesta.llego) {
      // A portal that ignores handle_token answers on a path of its own.
      g_dbus_connection_signal_unsubscribe(bus_, suscripcion);
      pedido = devuelto;
      suscripcion = suscribir(pedido, &respuesta);
    }

    bool agotado = false;
    GSource* reloj = g_timeout_source_new(static_cast<guint>(tiempos_.respuesta_portal.count()));
    g_source_set_callback(
        reloj,
        [](gpointer p) {
          *static_cast<bool*>(p) = true;
          return G_SOURCE_REMOVE;
        },
        &agotado, nullptr);
    g_source_attach(reloj, contexto.get());
    while (!respuesta.llego && !agotado) g_main_context_iteration(contexto.get(), TRUE);
    g_source_destroy(reloj);
    g_source_unref(reloj);
    g_dbus_connection_signal_unsubscribe(bus_, suscripcion);

    if (!respuesta.llego) {
      g_dbus_connection_call(bus_, PORTAL_NOMBRE, pedido.c_str(), PORTAL_PEDIDO, "Close", nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
      return tl::unexpected(std::string(texto_captura::PORTAL_SIN_RESPUESTA));
    }
    if (respuesta.uri.empty()) {
      if (respuesta.codigo != 0) {
        return tl::unexpected(std::string(texto_captura::PORTAL_NO) + " (respuesta " +
                              std::to_string(respuesta.codigo) + ")");
      }
      return tl::unexpected(std::string(texto_captura::PORTAL_SIN_URI));
    }
    // The portal chooses where the file goes; we still delete it on reading.
    GError* e2 = nullptr;
    TextoG ruta(g_filename_from_uri(respuesta.uri.c_str(), nullptr, &e2));
    ErrorG error2(e2);
    if (!ruta) return tl::unexpected(std::string(texto_captura::PORTAL_SIN_URI));
    Intento imagen = leer_y_borrar(ruta.get());
    if (respuesta.codigo != 0) {
      return tl::unexpected(std::string(texto_captura::PORTAL_NO) + " (respuesta " +
                            std::to_string(respuesta.codigo) + ")");
    }
    return imagen;
  }

  guint suscribir(const std::string& pedido, RespuestaPortal* respuesta) {
    return g_dbus_connection_signal_subscribe(bus_, PORTAL_NOMBRE, PORTAL_PEDIDO, "Response", pedido.c_str(),
                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, al_responder, respuesta, nullptr);
  }

  void borrar_carpeta() {
    if (GDir* dir = g_dir_open(carpeta_.c_str(), 0, nullptr)) {
      while (const gchar* nombre = g_dir_read_name(dir)) {
        if (g_str_has_prefix(nombre, PREFIJO_ARCHIVO)) g_unlink((carpeta_ + "/" + nombre).c_str());
      }
      g_dir_close(dir);
    }
    g_rmdir(carpeta_.c_str());
  }

  GDBusConnection* bus_;
  std::string carpeta_;
  TiemposCaptura tiempos_;
  std::uint64_t cuenta_ = 0;
};

}  // namespace

Resultado<std::unique_ptr<PaqueteCaptura>> abrir_paquete_wayland(const std::string& direccion_bus,
                                                                 TiemposCaptura tiempos) {
  GError* e = nullptr;
  std::string direccion = direccion_bus;
  if (direccion.empty()) {
    TextoG de_sesion(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &e));
    ErrorG error(e);
    if (!de_sesion) return Fallo(ErrorNucleo::captura(std::string(texto_captura::SIN_BUS) + ": " + texto_de(e)));
    direccion = de_sesion.get();
  }
  e = nullptr;
  auto banderas = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(direccion.c_str(), banderas, nullptr, nullptr, &e);
  ErrorG error(e);
  if (!bus) return Fallo(ErrorNucleo::captura(std::string(texto_captura::SIN_BUS) + ": " + texto_de(e)));
  e = nullptr;
  TextoG carpeta(g_dir_make_tmp("vurno-captura-XXXXXX", &e));
  ErrorG error_carpeta(e);
  if (!carpeta) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return Fallo(ErrorNucleo::captura(texto_captura::SIN_CARPETA));
  }
  return std::unique_ptr<PaqueteCaptura>(std::make_unique<PaqueteWayland>(bus, carpeta.get(), tiempos));
}

}  // namespace nucleo
