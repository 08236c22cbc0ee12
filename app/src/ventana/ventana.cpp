#include "ventana/ventana.hpp"

#include <libsoup/soup.h>

#include <future>
#include <string_view>
#include <thread>

#include "ventana/inicio_automatico.hpp"

namespace app {

namespace {

constexpr const char* MANEJADOR = "vurno";

const char* tipo_de(std::string_view ruta) {
  auto termina = [&](std::string_view s) { return ruta.size() >= s.size() && ruta.substr(ruta.size() - s.size()) == s; };
  if (termina(".html")) return "text/html; charset=utf-8";
  if (termina(".js")) return "text/javascript; charset=utf-8";
  if (termina(".css")) return "text/css; charset=utf-8";
  if (termina(".svg")) return "image/svg+xml";
  if (termina(".png")) return "image/png";
  if (termina(".woff2")) return "font/woff2";
  if (termina(".woff")) return "font/woff";
  if (termina(".txt")) return "text/plain; charset=utf-8";
  if (termina(".json")) return "application/json";
  return "application/octet-stream";
}

void responder(WebKitURISchemeRequest* pedido, int estado, const char* tipo, GBytes* cuerpo,
               const std::string& politica) {
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(cuerpo);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(g_bytes_get_size(cuerpo)));
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(estado), nullptr);
  webkit_uri_scheme_response_set_content_type(r, tipo);
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The headers replace the response's own type: it goes among them.
  soup_message_headers_append(cabeceras, "Content-Type", tipo);
  if (!politica.empty()) soup_message_headers_append(cabeceras, "Content-Security-Policy", politica.c_str());
  soup_message_headers_append(cabeceras, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(r, cabeceras);
  webkit_uri_scheme_request_finish_with_response(pedido, r);
  g_object_unref(r);
  g_object_unref(flujo);
}

bool es_nuestra(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  std::string origen = std::string(ORIGEN) + "/";
  return u.substr(0, origen.size()) == origen;
}

GList* iconos_de(const Iconos& iconos) {
  GList* lista = nullptr;
  for (int t : iconos.tamanos) {
    GdkPixbufLoader* cargador = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!cargador) continue;
    gdk_pixbuf_loader_set_size(cargador, t, t);
    bool bien = gdk_pixbuf_loader_write(cargador, iconos.svg.data(), iconos.svg.size(), nullptr) &&
                gdk_pixbuf_loader_close(cargador, nullptr);
    if (bien) {
      if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(cargador)) lista = g_list_append(lista, g_object_ref(p));
    } else {
      gdk_pixbuf_loader_close(cargador, nullptr);
    }
    g_object_unref(cargador);
  }
  return lista;
}

// --- drops: the web view's drag destination, taken over for file lists ---

GdkAtom atomo_uris() { return gdk_atom_intern_static_string("text/uri-list"); }

bool lleva_archivos(GdkDragContext* c) {
  for (GList* l = gdk_drag_context_list_targets(c); l; l = l->next)
    if (GDK_POINTER_TO_ATOM(l->data) == atomo_uris()) return true;
  return false;
}

gboolean al_moverse(GtkWidget*, GdkDragContext* c, gint x, gint y, guint tiempo, gpointer datos) {
  if (!lleva_archivos(c)) return FALSE;  // the page's own drags stay the engine's
  auto* v = static_cast<Ventana*>(datos);
  gdk_drag_status(c, GDK_ACTION_COPY, tiempo);
  v->arrastre(v->arrastrando_ ? "over" : "enter", x, y);
  v->arrastrando_ = true;
  return TRUE;
}

void al_salir(GtkWidget*, GdkDragContext* c, guint, gpointer datos) {
  if (!lleva_archivos(c)) return;
  auto* v = static_cast<Ventana*>(datos);
  g_signal_stop_emission_by_name(v->vista(), "drag-leave");
  // GTK sends a leave right before a drop: only a leave that no drop
  // follows reaches the page.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* v = static_cast<Ventana*>(p);
        if (v->arrastrando_ && !v->soltando_) {
          v->arrastrando_ = false;
          v->arrastre("leave", -1, -1);
        }
        return G_SOURCE_REMOVE;
      },
      v);
}

gboolean al_soltar(GtkWidget* w, GdkDragContext* c, gint, gint, guint tiempo, gpointer datos) {
  if (!lleva_archivos(c)) return FALSE;
  auto* v = static_cast<Ventana*>(datos);
  v->soltando_ = true;
  gtk_drag_get_data(w, c, atomo_uris(), tiempo);
  return TRUE;
}

void al_recibir(GtkWidget*, GdkDragContext* c, gint x, gint y, GtkSelectionData* sel, guint, guint tiempo,
                gpointer datos) {
  auto* v = static_cast<Ventana*>(datos);
  if (!v->soltando_) return;
  g_signal_stop_emission_by_name(v->vista(), "drag-data-received");
  v->soltando_ = false;
  v->arrastrando_ = false;
  std::vector<std::string> rutas;
  if (gchar** uris = gtk_selection_data_get_uris(sel)) {
    for (gchar** u = uris; *u; ++u) {
      // Only local files; anything else a source offers is skipped.
      if (gchar* ruta = g_filename_from_uri(*u, nullptr, nullptr)) {
        rutas.emplace_back(ruta);
        g_free(ruta);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(c, TRUE, FALSE, tiempo);
  v->soltado(std::move(rutas), x, y);
}

}  // namespace

tl::expected<Ventana*, std::string> Ventana::crear(GtkApplication* aplicacion, const Contexto& contexto,
                                                   const ConfigVentana& config, OpcionesVentana opciones) {
  auto* v = new Ventana(contexto, config, std::move(opciones));

  WebKitWebContext* web = webkit_web_context_new();
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(web);
  // Secure, so the page has the secure-context interfaces (WebCodecs).
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, std::string(ESQUEMA).c_str());
  webkit_web_context_register_uri_scheme(
      web, std::string(ESQUEMA).c_str(),
      [](WebKitURISchemeRequest* pedido, gpointer datos) { static_cast<Ventana*>(datos)->servir(pedido); }, v,
      nullptr);
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  Puente::preparar_contexto(web);

  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(contenido, MANEJADOR, nullptr);

  WebKitSettings* ajustes = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(ajustes, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(ajustes, FALSE);
  webkit_settings_set_enable_developer_extras(ajustes, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(ajustes, FALSE);
  if (g_getenv("VURNO_CONSOLA")) webkit_settings_set_enable_write_console_messages_to_stdout(ajustes, TRUE);

  if (v->opciones_.automatizacion) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    g_signal_connect(web, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* sesion, gpointer datos) {
                       auto* v = static_cast<Ventana*>(datos);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, v->contexto_.producto.nombre.c_str());
                       webkit_automation_session_set_application_info(sesion, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(sesion, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                                          return static_cast<Ventana*>(d)->vista();
                                        }),
                                        v);
                     }),
                     v);
  }

  v->vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager",
                                           contenido, "settings", ajustes, "is-controlled-by-automation",
                                           v->opciones_.automatizacion ? TRUE : FALSE, nullptr));
  g_object_unref(ajustes);
  g_object_unref(contenido);
  g_object_unref(web);
  v->puente_ = std::make_unique<Puente>(v->vista_);
  v->puente_->al_operar_ventana(
      [v](const std::string& op, const Json& args, Respuesta r) { v->operar(op, args, std::move(r)); });

  GdkRGBA fondo = {config.fondo.r / 255.0, config.fondo.g / 255.0, config.fondo.b / 255.0, config.fondo.a / 255.0};
  webkit_web_view_set_background_color(v->vista_, &fondo);

  g_signal_connect(contenido, "script-message-with-reply-received::vurno",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply,
                                  gpointer datos) -> gboolean {
                     auto* v = static_cast<Ventana*>(datos);
                     Respuesta r = respuesta_web(v->puente(), reply, jsc_value_get_context(valor));
                     // Only our own page may call anything.
                     if (!es_nuestra(webkit_web_view_get_uri(v->vista())) || !jsc_value_is_string(valor)) {
                       r.fallar("Solo la página del programa puede llamar a sus comandos.");
                       return TRUE;
                     }
                     gchar* texto = jsc_value_to_string(valor);
                     v->puente().recibir(texto ? texto : "", std::move(r));
                     g_free(texto);
                     return TRUE;
                   }),
                   v);

  // Navigation stays inside our scheme; no new windows.
  g_signal_connect(v->vista_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo,
                                  gpointer) -> gboolean {
                     if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* accion =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
                     if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && es_nuestra(uri)) {
                       webkit_policy_decision_use(d);
                     } else {
                       webkit_policy_decision_ignore(d);
                     }
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(v->vista_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer datos) {
                     if (e == WEBKIT_LOAD_COMMITTED) static_cast<Ventana*>(datos)->puente().reiniciar();
                   }),
                   v);
  g_signal_connect(v->vista_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
                                  -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(v->vista_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer datos) {
                     static_cast<Ventana*>(datos)->pulsado(e);
                     return FALSE;
                   }),
                   v);
  if (config.soltar_archivos) {
    g_signal_connect(v->vista_, "drag-motion", G_CALLBACK(al_moverse), v);
    g_signal_connect(v->vista_, "drag-leave", G_CALLBACK(al_salir), v);
    g_signal_connect(v->vista_, "drag-drop", G_CALLBACK(al_soltar), v);
    g_signal_connect(v->vista_, "drag-data-received", G_CALLBACK(al_recibir), v);
  }

  GtkWidget* w = gtk_application_window_new(aplicacion);
  v->ventana_ = GTK_WINDOW(w);
  gtk_window_set_title(v->ventana_, config.titulo.c_str());
  gtk_window_set_default_size(v->ventana_, config.ancho, config.alto);
  GdkGeometry minimo = {};
  minimo.min_width = config.ancho_minimo;
  minimo.min_height = config.alto_minimo;
  gtk_window_set_geometry_hints(v->ventana_, nullptr, &minimo, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(v->ventana_, config.redimensionable);
  gtk_window_set_decorated(v->ventana_, config.decoraciones);
  gtk_window_set_deletable(v->ventana_, config.cerrable);
  gtk_window_set_accept_focus(v->ventana_, config.enfocable);
  gtk_window_set_focus_on_map(v->ventana_, config.enfocada);
  gtk_window_set_keep_above(v->ventana_, config.siempre_encima);
  gtk_window_set_keep_below(v->ventana_, config.siempre_debajo);
  gtk_window_set_skip_taskbar_hint(v->ventana_, config.sin_barra_tareas);
  if (config.centrada) gtk_window_set_position(v->ventana_, GTK_WIN_POS_CENTER);
  if (GList* iconos = iconos_de(contexto.iconos)) {
    gtk_window_set_icon_list(v->ventana_, iconos);
    g_list_free_full(iconos, g_object_unref);
  }
  // Behind the web view until its first paint: the page's own background.
  GtkCssProvider* css = gtk_css_provider_new();
  char regla[96];
  g_snprintf(regla, sizeof regla, "window { background-color: #%02x%02x%02x; }", config.fondo.r, config.fondo.g,
             config.fondo.b);
  gtk_css_provider_load_from_data(css, regla, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  g_signal_connect(w, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer datos) {
                     static_cast<Ventana*>(datos)->emitir(EVENTO_FOCO, "true");
                     return FALSE;
                   }),
                   v);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer datos) {
                     static_cast<Ventana*>(datos)->emitir(EVENTO_FOCO, "false");
                     return FALSE;
                   }),
                   v);
  g_signal_connect(w, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer datos) {
                     static_cast<Ventana*>(datos)->cambio_estado(e->new_window_state);
                     return FALSE;
                   }),
                   v);

  gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(v->vista_));
  if (config.maximizada) gtk_window_maximize(v->ventana_);
  if (config.pantalla_completa) gtk_window_fullscreen(v->ventana_);
  std::string inicio = std::string(ORIGEN) + "/" + config.pagina;
  webkit_web_view_load_uri(v->vista_, inicio.c_str());
  if (config.visible) gtk_widget_show_all(w);
  return v;
}

void Ventana::servir(WebKitURISchemeRequest* pedido) {
  const char* uri = webkit_uri_scheme_request_get_uri(pedido);
  const char* ruta = webkit_uri_scheme_request_get_path(pedido);
  std::string_view r = ruta ? ruta : "";
  GBytes* vacio = g_bytes_new(nullptr, 0);
  if (!es_nuestra(uri)) {
    responder(pedido, 404, "text/plain", vacio, {});
    g_bytes_unref(vacio);
    return;
  }
  if (r.substr(0, RUTA_CANALES.size()) == RUTA_CANALES) {
    g_bytes_unref(vacio);
    puente_->pedido_canal(pedido, r.substr(RUTA_CANALES.size()));
    return;
  }
  auto datos = contexto_.recursos->buscar(r);
  if (!datos) {
    responder(pedido, 404, "text/plain", vacio, {});
    g_bytes_unref(vacio);
    return;
  }
  g_bytes_unref(vacio);
  auto* copia = new std::vector<std::uint8_t>(std::move(*datos));
  GBytes* cuerpo = g_bytes_new_with_free_func(
      copia->data(), copia->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copia);
  responder(pedido, 200, tipo_de(r), cuerpo, politica_de(contexto_, r));
  g_bytes_unref(cuerpo);
}

void Ventana::emitir(std::string_view nombre, std::string carga_json) {
  puente_->emitir(std::string(nombre), std::move(carga_json));
}

void Ventana::arrastre(const char* tipo, int x, int y) {
  Json j = {{"tipo", tipo}};
  if (x >= 0) {
    j["x"] = x;
    j["y"] = y;
  }
  emitir(EVENTO_SOLTAR, j.dump());
}

void Ventana::soltado(std::vector<std::string> rutas, int x, int y) {
  Json j = {{"tipo", "drop"}, {"rutas", rutas}, {"x", x}, {"y", y}};
  emitir(EVENTO_SOLTAR, j.dump(-1, ' ', false, Json::error_handler_t::replace));
  if (opciones_.al_soltar) opciones_.al_soltar(std::move(rutas));
}

void Ventana::pulsado(const GdkEventButton* e) {
  if (e->type != GDK_BUTTON_PRESS || e->button != 1) return;
  pulsacion_ = {true, static_cast<int>(e->button), e->x_root, e->y_root, e->time};
}

void Ventana::operar(const std::string& op, const Json& args, Respuesta respuesta) {
  if (!contexto_.permisos.permite(config_.etiqueta, op)) {
    respuesta.fallar("La ventana no permite «" + op + "».");
    return;
  }
  if (op == "version") {
    respuesta.responder(contexto_.producto.version);
  } else if (op == "nombre") {
    respuesta.responder(contexto_.producto.nombre);
  } else if (op == "minimizar") {
    gtk_window_iconify(ventana_);
    respuesta.responder(nullptr);
  } else if (op == "esPantallaCompleta") {
    respuesta.responder((estado_ & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  } else if (op == "ponerPantallaCompleta") {
    if (!args.is_object() || !args.contains("activa") || !args["activa"].is_boolean()) {
      respuesta.fallar("ponerPantallaCompleta necesita «activa» (verdadero o falso).");
      return;
    }
    if (args["activa"].get<bool>()) {
      gtk_window_fullscreen(ventana_);
    } else {
      gtk_window_unfullscreen(ventana_);
    }
    respuesta.responder(nullptr);
  } else if (op == "empezarArrastre") {
    if (pulsacion_.hay) {
      gtk_window_begin_move_drag(ventana_, pulsacion_.boton, static_cast<int>(pulsacion_.x_raiz),
                                 static_cast<int>(pulsacion_.y_raiz), pulsacion_.tiempo);
      pulsacion_.hay = false;
    }
    respuesta.responder(nullptr);
  } else {
    respuesta.fallar("La ventana no permite «" + op + "».");
  }
}

std::optional<std::vector<std::string>> Ventana::elegir_archivos(const std::string& titulo) {
  // The picker lives on the main loop; a caller there would wait on itself.
  if (g_main_context_is_owner(g_main_context_default())) return std::nullopt;
  struct Pedido {
    Ventana* v;
    std::string titulo;
    std::promise<std::optional<std::vector<std::string>>> promesa;
  };
  auto* p = new Pedido{this, titulo, {}};
  auto futuro = p->promesa.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer datos) -> gboolean {
        auto* p = static_cast<Pedido*>(datos);
        GtkFileChooserNative* d = gtk_file_chooser_native_new(p->titulo.c_str(), p->v->ventana_,
                                                              GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), TRUE);
        gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(d), TRUE);
        g_signal_connect(d, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint r, gpointer datos) {
                           auto* p = static_cast<Pedido*>(datos);
                           if (r != GTK_RESPONSE_ACCEPT) {
                             p->promesa.set_value(std::nullopt);
                           } else {
                             std::vector<std::string> rutas;
                             GSList* lista = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             for (GSList* l = lista; l; l = l->next) rutas.emplace_back(static_cast<char*>(l->data));
                             g_slist_free_full(lista, g_free);
                             p->promesa.set_value(std::move(rutas));
                           }
                           delete p;
                           g_object_unref(d);
                         }),
                         p);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
        return G_SOURCE_REMOVE;
      },
      p);
  return futuro.get();
}

void Ventana::activar(bool encendido) {
  gchar* programa = g_file_read_link("/proc/self/exe", nullptr);
  if (!programa) return;
  poner_inicio_automatico(g_get_user_config_dir(), contexto_.producto.identificador, contexto_.producto.nombre,
                          programa, encendido);
  g_free(programa);
}

}  // namespace app
