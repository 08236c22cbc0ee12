#include "motor/motor_pagina.hpp"

#include <dirent.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "ventana/puente.hpp"

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

// GTK, the engine and the libraries under them keep some allocations for
// the whole run; leaks of our own code are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:libharfbuzz\n"
         "leak:libX11\n"
         "leak:libEGL\n"
         "leak:libgst\n";
}

namespace prueba {

namespace {

constexpr const char* ESQUEMA = "vurnoprueba";

bool leer(const std::string& ruta, std::string& cuerpo) {
  std::ifstream f(ruta, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  cuerpo = s.str();
  return true;
}

std::string tipo_de(const std::string& ruta) {
  if (ruta.ends_with(".js")) return "text/javascript";
  if (ruta.ends_with(".html")) return "text/html";
  return "application/octet-stream";
}

struct Carga {
  const PaginaMotor& pagina;
  const std::map<std::string, std::string>& datos;
  GMainLoop* bucle = nullptr;
  std::string respuesta;
  std::unique_ptr<app::Puente> puente;
  unsigned pedidos_canal = 0;
};

void servir(WebKitURISchemeRequest* pedido, gpointer p) {
  auto* c = static_cast<Carga*>(p);
  std::string ruta = webkit_uri_scheme_request_get_path(pedido);
  std::string cuerpo;
  bool hay = false;
  if (c->puente && ruta.starts_with("/canal/")) {
    ++c->pedidos_canal;
    c->puente->pedido_canal(pedido, std::string_view(ruta).substr(7));
    return;
  }
  if (ruta.find("..") != std::string::npos) {
    hay = false;
  } else if (ruta.starts_with("/js/")) {
    hay = leer(c->pagina.ui + ruta, cuerpo);
  } else if (ruta.starts_with("/datos/")) {
    auto i = c->datos.find(ruta.substr(7));
    if ((hay = i != c->datos.end())) cuerpo = i->second;
  } else {
    hay = leer(c->pagina.carpeta + ruta, cuerpo);
  }
  if (!hay) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no existe");
    webkit_uri_scheme_request_finish_error(pedido, e);
    g_error_free(e);
    return;
  }
  auto tamano = cuerpo.size();
  GInputStream* flujo = g_memory_input_stream_new_from_data(g_memdup2(cuerpo.data(), tamano),
                                                            static_cast<gssize>(tamano), g_free);
  webkit_uri_scheme_request_finish(pedido, flujo, static_cast<gint64>(tamano), tipo_de(ruta).c_str());
  g_object_unref(flujo);
}

void recibido(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer p) {
  auto* c = static_cast<Carga*>(p);
  char* texto = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  c->respuesta = texto;
  g_free(texto);
  g_main_loop_quit(c->bucle);
}

std::vector<pid_t> hijos(pid_t pid) {
  std::vector<pid_t> v;
  std::string tareas = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tareas.c_str());
  if (!d) return v;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(tareas + "/" + e->d_name + "/children");
    for (pid_t h; f >> h;) v.push_back(h);
  }
  closedir(d);
  return v;
}

double cpu_de(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string linea;
  std::getline(f, linea);
  auto fin = linea.rfind(')');
  if (fin == std::string::npos) return 0;
  std::istringstream s(linea.substr(fin + 2));
  std::string campo;
  double utime = 0, stime = 0;
  // Fields after the name start at 3 (state); utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && s >> campo; ++i) {
    if (i == 14) utime = std::stod(campo);
    if (i == 15) stime = std::stod(campo);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

nlohmann::json correr_en_motor(const PaginaMotor& pagina, const nlohmann::json& caso,
                               const std::map<std::string, std::string>& datos, unsigned plazo_s) {
  Carga c{pagina, datos, nullptr, {}, nullptr};
  WebKitWebContext* contexto = webkit_web_context_new();
  if (pagina.comando && pagina.extension) app::Puente::preparar_contexto(contexto);
  webkit_web_context_register_uri_scheme(contexto, ESQUEMA, servir, &c, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(contexto), ESQUEMA);
  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(contenido, "prueba");
  g_signal_connect(contenido, "script-message-received::prueba", G_CALLBACK(recibido), &c);
  auto* vista = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager", contenido, nullptr));
  if (pagina.comando) {
    c.puente = pagina.json_en_camino ? std::make_unique<app::Puente>(vista, pagina.json_en_camino)
                                     : std::make_unique<app::Puente>(vista);
    auto* puente = c.puente.get();
    puente->al_comando([puente, &pagina](app::Llamada& l) { return pagina.comando(l, *puente); });
    webkit_user_content_manager_register_script_message_handler_with_reply(contenido, "vurno", nullptr);
    g_signal_connect(contenido, "script-message-with-reply-received::vurno",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply,
                                    gpointer p) -> gboolean {
                       auto* puente = static_cast<app::Puente*>(p);
                       app::Respuesta r = app::respuesta_web(*puente, reply, jsc_value_get_context(valor));
                       gchar* texto = jsc_value_to_string(valor);
                       puente->recibir(texto ? texto : "", std::move(r));
                       g_free(texto);
                       return TRUE;
                     }),
                     puente);
  }
  GtkWidget* ventana = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(ventana), 1000, 700);
  // At the screen's top left, named after its page, for outside X clients.
  gtk_window_move(GTK_WINDOW(ventana), 0, 0);
  gtk_window_set_title(GTK_WINDOW(ventana), pagina.pagina.c_str());
  gtk_container_add(GTK_CONTAINER(ventana), GTK_WIDGET(vista));
  gtk_widget_show_all(ventana);
  char* fragmento = g_uri_escape_string(caso.dump().c_str(), nullptr, false);
  std::string uri = std::string(ESQUEMA) + "://prueba/" + pagina.pagina + "#" + fragmento;
  g_free(fragmento);
  webkit_web_view_load_uri(vista, uri.c_str());
  c.bucle = g_main_loop_new(nullptr, false);
  guint plazo = g_timeout_add_seconds(
      plazo_s, [](gpointer b) { g_main_loop_quit(static_cast<GMainLoop*>(b)); return G_SOURCE_REMOVE; }, c.bucle);
  g_main_loop_run(c.bucle);
  if (!c.respuesta.empty()) g_source_remove(plazo);
  g_main_loop_unref(c.bucle);
  if (pagina.antes_de_cerrar) pagina.antes_de_cerrar();
  // Nothing of the page reaches this load's state once it is gone.
  g_signal_handlers_disconnect_by_data(contenido, &c);
  if (c.puente) g_signal_handlers_disconnect_by_data(contenido, c.puente.get());
  gtk_widget_destroy(ventana);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  c.puente.reset();
  g_object_unref(contenido);
  g_object_unref(contexto);
  if (c.respuesta.empty()) return {{"excepcion", "la página no respondió"}};
  auto r = nlohmann::json::parse(c.respuesta, nullptr, false);
  if (r.is_discarded()) return {{"excepcion", "respuesta ilegible: " + c.respuesta}};
  if (pagina.comando && r.is_object()) r["pedidosCanal"] = c.pedidos_canal;
  return r;
}

double cpu_de_descendientes(pid_t excluir) {
  double total = 0;
  std::vector<pid_t> pendientes = hijos(getpid());
  while (!pendientes.empty()) {
    pid_t p = pendientes.back();
    pendientes.pop_back();
    if (p == excluir) continue;
    total += cpu_de(p);
    for (pid_t h : hijos(p)) pendientes.push_back(h);
  }
  return total;
}

}  // namespace prueba
