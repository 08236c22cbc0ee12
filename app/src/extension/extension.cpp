// The web process's end of the "cuadros" channel. The window hands each
// binary channel one end of a local socket (the user message
// "vurno-cuadros" with the channel's number and one descriptor); messages
// arrive on it as a 4-byte little-endian length and their bytes, and each
// reaches the page as one ArrayBuffer through window.__vurno.binario(canal,
// buffer). The bytes are read straight into the buffer's own memory (the
// engine refuses buffers over memory of ours). One byte goes back for each
// message handed over: the window keeps only a few on their way.
#include <errno.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>

#include "acuerdo.hpp"

namespace {

using app::extension::LARGO_PREFIJO;
constexpr const char* MENSAJE = app::extension::MENSAJE_CUADROS;
// The script context of the page's main frame, kept on the page.
constexpr char CONTEXTO[] = "vurno-contexto";
// Far above any picture; a longer length means the stream is out of step.
constexpr std::uint32_t LARGO_MAXIMO = 64u << 20;
// Messages delivered per wake-up, so that the page's other work goes on
// while frames keep coming.
constexpr int POR_VUELTA = 16;

struct Lectura {
  // The script context of the page that opened the channel: after a new
  // page, what was still on its way goes to the old one, never to a
  // channel of the new page that happens to have the same number.
  JSCContext* contexto;
  double canal;
  unsigned char prefijo[LARGO_PREFIJO];
  std::size_t en_prefijo = 0;
  bool leyendo = false;        // a message's bytes, after its length
  JSCValue* buffer = nullptr;  // where they go
  std::size_t largo = 0, hecho = 0;
};

gboolean terminar(int fd, Lectura* l) {
  if (l->buffer) g_object_unref(l->buffer);
  g_object_unref(l->contexto);
  delete l;
  close(fd);
  return G_SOURCE_REMOVE;
}

// A new ArrayBuffer of `largo` bytes in the page's script context.
JSCValue* nuevo_buffer(Lectura* l, std::size_t largo) {
  JSCValue* bytes = jsc_value_new_typed_array(l->contexto, JSC_TYPED_ARRAY_UINT8, largo);
  JSCValue* buffer = jsc_value_typed_array_get_buffer(bytes);
  g_object_unref(bytes);
  return buffer;
}

void entregar(Lectura* l, JSCValue* buffer) {
  JSCContext* contexto = l->contexto;
  JSCValue* vurno = jsc_context_get_value(contexto, "__vurno");
  if (jsc_value_is_object(vurno)) {
    JSCValue* r = jsc_value_object_invoke_method(vurno, "binario", G_TYPE_DOUBLE, l->canal, JSC_TYPE_VALUE, buffer,
                                                 G_TYPE_NONE);
    if (r) g_object_unref(r);
  }
  jsc_context_clear_exception(contexto);
  g_object_unref(vurno);
}

// false: the socket is closed or broken.
bool leer_algo(int fd, void* destino, std::size_t n, std::size_t& leidos) {
  for (;;) {
    ssize_t k = recv(fd, destino, n, 0);
    if (k > 0) {
      leidos = static_cast<std::size_t>(k);
      return true;
    }
    if (k < 0 && errno == EINTR) continue;
    leidos = 0;
    return k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// What has come in, up to POR_VUELTA messages; each one handed over is
// counted in `entregados`. false: the socket is closed, broken or out of
// step.
bool leer_mensajes(int fd, Lectura* l, int& entregados) {
  while (entregados < POR_VUELTA) {
    std::size_t k = 0;
    if (!l->leyendo) {
      if (!leer_algo(fd, l->prefijo + l->en_prefijo, LARGO_PREFIJO - l->en_prefijo, k)) return false;
      if (k == 0) return true;
      l->en_prefijo += k;
      if (l->en_prefijo < LARGO_PREFIJO) continue;
      const std::uint32_t largo = std::uint32_t{l->prefijo[0]} | std::uint32_t{l->prefijo[1]} << 8 |
                                  std::uint32_t{l->prefijo[2]} << 16 | std::uint32_t{l->prefijo[3]} << 24;
      if (largo > LARGO_MAXIMO) return false;
      l->en_prefijo = 0;
      l->leyendo = true;
      l->largo = largo;
      l->hecho = 0;
      l->buffer = nuevo_buffer(l, largo);
    }
    if (l->hecho < l->largo) {
      // The buffer's memory is asked for each time: the engine may have
      // moved it since.
      auto* destino = static_cast<unsigned char*>(jsc_value_array_buffer_get_data(l->buffer, nullptr));
      if (!destino) return false;
      if (!leer_algo(fd, destino + l->hecho, l->largo - l->hecho, k)) return false;
      if (k == 0) return true;
      l->hecho += k;
    }
    if (l->hecho == l->largo) {
      JSCValue* buffer = l->buffer;
      l->buffer = nullptr;
      l->leyendo = false;
      entregar(l, buffer);
      g_object_unref(buffer);
      ++entregados;
    }
  }
  return true;
}

// One byte per message handed over, those of a round in one write. The
// window never has more than a few messages unanswered, so they always find
// room.
bool responder(int fd, int entregados) {
  if (entregados == 0) return true;
  unsigned char unos[POR_VUELTA];
  std::memset(unos, 1, sizeof unos);
  return send(fd, unos, static_cast<std::size_t>(entregados), MSG_NOSIGNAL | MSG_DONTWAIT) == entregados;
}

gboolean al_leer(int fd, GIOCondition, gpointer p) {
  auto* l = static_cast<Lectura*>(p);
  int entregados = 0;
  if (!leer_mensajes(fd, l, entregados) || !responder(fd, entregados)) return terminar(fd, l);
  return G_SOURCE_CONTINUE;
}

gboolean al_mensaje(WebKitWebPage* pagina, WebKitUserMessage* mensaje, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(mensaje), MENSAJE) != 0) return FALSE;
  GVariant* parametros = webkit_user_message_get_parameters(mensaje);
  GUnixFDList* lista = webkit_user_message_get_fd_list(mensaje);
  if (!parametros || !g_variant_is_of_type(parametros, G_VARIANT_TYPE("(d)")) || !lista ||
      g_unix_fd_list_get_length(lista) != 1) {
    return FALSE;  // the window hears that it went unhandled
  }
  auto* contexto = static_cast<JSCContext*>(g_object_get_data(G_OBJECT(pagina), CONTEXTO));
  if (!contexto) return FALSE;
  int fd = g_unix_fd_list_get(lista, 0, nullptr);
  if (fd < 0) return FALSE;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto* l = new Lectura{};
  l->contexto = JSC_CONTEXT(g_object_ref(contexto));
  g_variant_get(parametros, "(d)", &l->canal);
  g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), al_leer, l);
  webkit_user_message_send_reply(mensaje, webkit_user_message_new(MENSAJE, nullptr));
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(+[](WebKitScriptWorld* mundo, WebKitWebPage* pagina, WebKitFrame* marco, gpointer) {
                     if (!webkit_frame_is_main_frame(marco)) return;
                     g_object_set_data_full(G_OBJECT(pagina), CONTEXTO,
                                            webkit_frame_get_js_context_for_script_world(marco, mundo),
                                            g_object_unref);
                   }),
                   nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* pagina, gpointer) {
                     g_signal_connect(pagina, "user-message-received", G_CALLBACK(al_mensaje), nullptr);
                   }),
                   nullptr);
}
