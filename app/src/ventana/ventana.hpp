#pragma once
// The program's only window: a GTK window holding the web view that shows
// the embedded page from our own URI scheme, with the bridge to the back
// end, the window operations the page may ask for, file drops and the
// desktop's file picker.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "comandos/aplicacion.hpp"
#include "estado/eventos.hpp"
#include "servicio/aplicacion.hpp"
#include "contexto/contexto.hpp"
#include "ventana/puente.hpp"

namespace app {

struct OpcionesVentana {
  // Test builds only: the web view answers a WebDriver session.
  bool automatizacion = false;
  // Each set of files dropped on the window (main thread).
  std::function<void(std::vector<std::string>)> al_soltar;
};

// Drop events to the page, by name of the internal event.
inline constexpr const char* EVENTO_SOLTAR = "ventana:soltar";
inline constexpr const char* EVENTO_FOCO = "ventana:foco";

class Ventana : public ServiciosVentana, public EmisorEventos, public InicioAlEntrar {
 public:
  // Creates the window from its record and loads its page; main thread.
  static tl::expected<Ventana*, std::string> crear(GtkApplication* aplicacion, const Contexto& contexto,
                                                    const ConfigVentana& config, OpcionesVentana opciones);

  // Any thread.
  void emitir(std::string_view nombre, std::string carga_json) override;
  std::optional<std::vector<std::string>> elegir_archivos(const std::string& titulo) override;
  // The start-at-login entry; a failure either way is ignored.
  void activar(bool encendido) override;

  Puente& puente() { return *puente_; }
  GtkWindow* ventana() const { return ventana_; }
  WebKitWebView* vista() const { return vista_; }
  const std::string& etiqueta() const { return config_.etiqueta; }

  // Main thread, for the drop handlers.
  void soltado(std::vector<std::string> rutas, int x, int y);
  void arrastre(const char* tipo, int x, int y);
  // Main thread: the page's window operations.
  void operar(const std::string& op, const Json& argumentos, Respuesta respuesta);
  // Main thread: the last primary press on the web view, for dragging.
  void pulsado(const GdkEventButton* e);
  void cambio_estado(GdkWindowState estado) { estado_ = estado; }

  // Main thread: serves one request of our scheme.
  void servir(WebKitURISchemeRequest* pedido);

 private:
  Ventana(const Contexto& contexto, ConfigVentana config, OpcionesVentana opciones)
      : contexto_(contexto), config_(std::move(config)), opciones_(std::move(opciones)) {}

  const Contexto& contexto_;
  ConfigVentana config_;
  OpcionesVentana opciones_;
  GtkWindow* ventana_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  std::unique_ptr<Puente> puente_;
  GdkWindowState estado_ = GdkWindowState(0);
  struct Pulsacion {
    bool hay = false;
    int boton = 1;
    double x_raiz = 0, y_raiz = 0;
    guint32 tiempo = 0;
  } pulsacion_;

 public:
  // Drag-and-drop state of the web view (main thread).
  bool arrastrando_ = false;
  bool soltando_ = false;
};

}  // namespace app
