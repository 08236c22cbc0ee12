#include "apoyo/servicio_capturas.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

namespace prueba {

namespace {

constexpr const char* XML_GNOME = R"(<node>
  <interface name="org.gnome.Shell.Screenshot">
    <method name="Screenshot">
      <arg type="b" direction="in" name="include_cursor"/>
      <arg type="b" direction="in" name="flash"/>
      <arg type="s" direction="in" name="filename"/>
      <arg type="b" direction="out" name="success"/>
      <arg type="s" direction="out" name="filename_used"/>
    </method>
  </interface>
</node>)";

constexpr const char* XML_PORTAL = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" direction="in" name="parent_window"/>
      <arg type="a{sv}" direction="in" name="options"/>
      <arg type="o" direction="out" name="handle"/>
    </method>
  </interface>
</node>)";

bool es_gnome(EstiloServicio e) {
  return e == EstiloServicio::Gnome || e == EstiloServicio::GnomeQueRehusa || e == EstiloServicio::GnomeBasura;
}

}  // namespace

struct ServicioCapturas::Interno {
  std::string direccion;
  EstiloServicio estilo;
  nucleo::Imagen imagen;
  bool con_alfa;
  std::string carpeta_portal;

  mutable std::mutex candado;
  std::vector<LlamadaCaptura> llamadas;
  int escritas = 0;

  GMainContext* contexto = nullptr;
  std::atomic<bool> parar{false};
  std::thread hilo;

  bool guardar(const std::string& ruta) {
    if (estilo == EstiloServicio::GnomeBasura) {
      std::ofstream(ruta) << "esto no es una imagen";
      return true;
    }
    std::vector<guint8> datos;
    const int canales = con_alfa ? 4 : 3;
    for (std::size_t i = 0; i < imagen.pixeles.size(); i += 4) {
      datos.insert(datos.end(), imagen.pixeles.begin() + i, imagen.pixeles.begin() + i + canales);
    }
    GdkPixbuf* p = gdk_pixbuf_new_from_data(datos.data(), GDK_COLORSPACE_RGB, con_alfa, 8, int(imagen.ancho),
                                            int(imagen.alto), int(imagen.ancho) * canales, nullptr, nullptr);
    bool bien = gdk_pixbuf_save(p, ruta.c_str(), "png", nullptr, nullptr);
    g_object_unref(p);
    return bien;
  }

  void anotar(const std::string& ruta) {
    struct stat s {};
    stat(std::filesystem::path(ruta).parent_path().c_str(), &s);
    std::lock_guard g(candado);
    llamadas.push_back({ruta, s.st_mode & 07777});
  }

  static void al_llamar(GDBusConnection* conexion, const gchar* remitente, const gchar*, const gchar*, const gchar*,
                        GVariant* parametros, GDBusMethodInvocation* invocacion, gpointer datos) {
    auto* yo = static_cast<Interno*>(datos);
    if (yo->estilo == EstiloServicio::GnomeQueRehusa) {
      yo->anotar("");
      g_dbus_method_invocation_return_dbus_error(invocacion, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "Screenshot is not allowed");
      return;
    }
    if (es_gnome(yo->estilo)) {
      gboolean cursor, destello;
      const gchar* archivo = nullptr;
      g_variant_get(parametros, "(bb&s)", &cursor, &destello, &archivo);
      std::string ruta = archivo;
      bool bien = yo->guardar(ruta);
      yo->anotar(ruta);
      g_dbus_method_invocation_return_value(invocacion, g_variant_new("(bs)", bien, ruta.c_str()));
      return;
    }
    const gchar* ventana = nullptr;
    GVariant* opciones = nullptr;
    g_variant_get(parametros, "(&s@a{sv})", &ventana, &opciones);
    const gchar* ficha = "sin_ficha";
    g_variant_lookup(opciones, "handle_token", "&s", &ficha);
    std::string quien = remitente + 1;
    for (char& c : quien) {
      if (c == '.') c = '_';
    }
    std::string pedido = "/org/freedesktop/portal/desktop/request/" + quien + "/" + ficha;
    g_variant_unref(opciones);
    std::string ruta;
    {
      std::lock_guard g(yo->candado);
      ruta = yo->carpeta_portal + "/Captura " + std::to_string(++yo->escritas) + ".png";
    }
    yo->guardar(ruta);
    yo->anotar(ruta);
    g_dbus_method_invocation_return_value(invocacion, g_variant_new("(o)", pedido.c_str()));
    if (yo->estilo == EstiloServicio::PortalMudo) return;
    gchar* uri = g_filename_to_uri(ruta.c_str(), nullptr, nullptr);
    GVariantBuilder resultados;
    g_variant_builder_init(&resultados, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&resultados, "{sv}", "uri", g_variant_new_string(uri));
    g_free(uri);
    g_dbus_connection_emit_signal(conexion, remitente, pedido.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", 0u, &resultados), nullptr);
  }

  void correr(std::promise<bool> listo) {
    g_main_context_push_thread_default(contexto);
    auto banderas = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* conexion =
        g_dbus_connection_new_for_address_sync(direccion.c_str(), banderas, nullptr, nullptr, nullptr);
    bool gnome = es_gnome(estilo);
    GDBusNodeInfo* nodo = g_dbus_node_info_new_for_xml(gnome ? XML_GNOME : XML_PORTAL, nullptr);
    guint registro = 0;
    bool bien = false;
    if (conexion && nodo) {
      static const GDBusInterfaceVTable tabla = {al_llamar, nullptr, nullptr, {}};
      registro = g_dbus_connection_register_object(
          conexion, gnome ? "/org/gnome/Shell/Screenshot" : "/org/freedesktop/portal/desktop", nodo->interfaces[0],
          &tabla, this, nullptr, nullptr);
      GVariant* r = g_dbus_connection_call_sync(
          conexion, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", gnome ? "org.gnome.Shell.Screenshot" : "org.freedesktop.portal.Desktop", 4u),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
      if (r) {
        guint32 respuesta = 0;
        g_variant_get(r, "(u)", &respuesta);
        bien = registro != 0 && respuesta == 1;
        g_variant_unref(r);
      }
    }
    listo.set_value(bien);
    while (bien && !parar) g_main_context_iteration(contexto, TRUE);
    if (registro) g_dbus_connection_unregister_object(conexion, registro);
    if (nodo) g_dbus_node_info_unref(nodo);
    if (conexion) {
      g_dbus_connection_close_sync(conexion, nullptr, nullptr);
      g_object_unref(conexion);
    }
    g_main_context_pop_thread_default(contexto);
  }
};

ServicioCapturas::ServicioCapturas(std::unique_ptr<Interno> interno) : interno_(std::move(interno)) {}

std::unique_ptr<ServicioCapturas> ServicioCapturas::iniciar(const std::string& direccion_bus, EstiloServicio estilo,
                                                            const nucleo::Imagen& imagen, bool con_alfa) {
  auto i = std::make_unique<Interno>();
  i->direccion = direccion_bus;
  i->estilo = estilo;
  i->imagen = imagen;
  i->con_alfa = con_alfa;
  char plantilla[] = "/tmp/vurno-portal-XXXXXX";
  if (!mkdtemp(plantilla)) return nullptr;
  i->carpeta_portal = plantilla;
  i->contexto = g_main_context_new();
  std::promise<bool> listo;
  auto futuro = listo.get_future();
  Interno* p = i.get();
  i->hilo = std::thread([p, l = std::move(listo)]() mutable { p->correr(std::move(l)); });
  std::unique_ptr<ServicioCapturas> s(new ServicioCapturas(std::move(i)));
  if (!futuro.get()) return nullptr;
  return s;
}

ServicioCapturas::~ServicioCapturas() {
  interno_->parar = true;
  g_main_context_wakeup(interno_->contexto);
  interno_->hilo.join();
  g_main_context_unref(interno_->contexto);
  std::error_code e;
  std::filesystem::remove_all(interno_->carpeta_portal, e);
}

std::vector<LlamadaCaptura> ServicioCapturas::llamadas() const {
  std::lock_guard g(interno_->candado);
  return interno_->llamadas;
}

}  // namespace prueba
