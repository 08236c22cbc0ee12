#pragma once
// The bridge between the page and the back end, inside the web view:
//   page -> back end: one script message handler with reply carries JSON
//     texts {"tipo":"comando"|"ventana"|"cerrar", ...}; the reply is the
//     JSON text {"ok": value} or {"error": value}.
//   back end -> page: functions of the page's window.__vurno called with
//     their arguments as data (events, channel messages in send order).
//   "cuadros": each message as a 4-byte little-endian length and its bytes,
//     either on a local socket whose other end the web process's extension
//     (app/src/extension) reads into the page's ArrayBuffers, or, where the
//     extension is not loaded, as the answer to the page's fetch of
//     "/canal/<n>" from our scheme (every waiting message; an empty channel
//     keeps the request until a message comes). The frame bound
//     (ColaCuadros) holds what the socket cannot take yet.
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "comandos/aplicacion.hpp"
#include "comandos/llamada.hpp"
#include "visor/cuadros.hpp"

namespace app {

// What one JSON channel may hold on its way to the page (queued here or
// handed to the engine and not yet run by the page), in bytes: far above
// any honest session's events, well below what would hurt the machine.
inline constexpr std::size_t JSON_EN_CAMINO_MAXIMO = 32u << 20;

class Puente : public PuertaPagina {
 public:
  using Comando = std::function<bool(Llamada&)>;
  using OperacionVentana = std::function<void(const std::string& op, const Json& argumentos, Respuesta respuesta)>;

  explicit Puente(WebKitWebView* vista, std::size_t json_en_camino_maximo = JSON_EN_CAMINO_MAXIMO);
  ~Puente() override;

  // Before anything loads in `contexto`: the web processes load the
  // extension of the "cuadros" channel when it is where the build put it.
  static void preparar_contexto(WebKitWebContext* contexto);

  // Set before the page loads; main thread.
  void al_comando(Comando comando) { comando_ = std::move(comando); }
  void al_operar_ventana(OperacionVentana op) { operar_ventana_ = std::move(op); }

  // A message of the page's handler; main thread.
  void recibir(const std::string& texto, Respuesta respuesta);
  // A request for "/canal/<n>" of our scheme; main thread.
  void pedido_canal(WebKitURISchemeRequest* pedido, std::string_view resto);
  // A new page: every channel of the old one is dropped; main thread.
  void reiniciar();

  // Any thread.
  void emitir(const std::string& nombre, const std::string& carga_json);
  std::shared_ptr<CanalPagina> canal(const Json& argumento, TipoCanal tipo) override;
  // Runs `accion` on the main thread after everything queued before it.
  void en_principal(std::function<void()> accion);

  class CanalWeb;

 private:
  friend class CanalWeb;
  void poner_pendiente(std::function<void()> accion);  // under m_
  void drenar();
  void atender_binarios();
  void abrir_binario(std::uint64_t n, std::uint64_t generacion);
  void binario_abierto(std::uint64_t n, std::uint64_t generacion, int fd);
  // `hecho` (if any) runs on the main thread once the page has run the call
  // or the call has failed.
  void llamar_pagina(const char* cuerpo, GVariant* argumentos, std::function<void()> hecho = {});
  void marcar_canales(Json& valor) const;

  WebKitWebView* vista_;
  const std::size_t json_en_camino_maximo_;
  Comando comando_;
  OperacionVentana operar_ventana_;

  std::mutex m_;
  std::deque<std::function<void()>> pendientes_;
  bool programado_ = false;
  std::uint64_t generacion_ = 1;
  std::map<std::uint64_t, std::shared_ptr<CanalWeb>> canales_;
  std::set<std::uint64_t> cerrados_;  // dropped by this page
  std::atomic<bool> aviso_binario_{false};
  GCancellable* cancelar_;  // the extension's answers still awaited
};

// The answer handle of one message of the page's handler: the answer
// leaves through the main thread, after what was queued before it.
Respuesta respuesta_web(Puente& puente, WebKitScriptMessageReply* reply, JSCContext* contexto);

}  // namespace app
