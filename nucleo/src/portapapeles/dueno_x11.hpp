#pragma once
// Holding the X clipboard: the selection is ours until another program
// takes it, and every request for it is answered by one thread,
// "vurno-seleccion", with its own connection. Texts larger than one
// request go out in INCR steps.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sistema/descriptor.hpp"
#include "portapapeles/acceso.hpp"
#include "portapapeles/conexion_x11.hpp"

namespace nucleo::x11 {

class DuenoSeleccion {
 public:
  static std::shared_ptr<DuenoSeleccion> abrir(const std::string& pantalla, TiemposPortapapeles tiempos);
  ~DuenoSeleccion();
  DuenoSeleccion(const DuenoSeleccion&) = delete;
  DuenoSeleccion& operator=(const DuenoSeleccion&) = delete;

  // Takes the clipboard with `texto`; true once the server names us its
  // owner, false when that did not happen within the answer time.
  bool poseer(std::string texto);
  // The text while the clipboard is ours; null otherwise.
  std::shared_ptr<const std::string> texto() const;
  xcb_window_t ventana() const { return ventana_; }
  bool vivo() const;

 private:
  struct Pedido {
    std::uint64_t numero = 0;
    std::shared_ptr<const std::string> texto;
  };
  // One INCR delivery in progress: the next step goes out when the
  // requestor deletes the property.
  struct Envio {
    xcb_window_t ventana;
    xcb_atom_t propiedad;
    std::shared_ptr<const std::string> texto;
    std::size_t hecho = 0;
    bool terminado = false;  // the empty closing step is out
    std::chrono::steady_clock::time_point plazo;
  };

  DuenoSeleccion(std::unique_ptr<ConexionX> x, TiemposPortapapeles tiempos);
  void bucle();
  void atender(const xcb_generic_event_t* e);
  void empezar_pedido();
  void tomar_seleccion(xcb_timestamp_t hora);
  void contestar(const xcb_selection_request_event_t* e);
  void seguir_envio(xcb_window_t ventana, xcb_atom_t propiedad);
  void olvidar_envios_vencidos();

  std::unique_ptr<ConexionX> x_;
  xcb_window_t ventana_;
  TiemposPortapapeles tiempos_;
  std::size_t trozo_;
  Descriptor aviso_;  // eventfd: a request is waiting, or stop

  mutable std::mutex m_;
  std::condition_variable cv_;
  std::shared_ptr<const std::string> texto_;  // while we own the selection
  std::optional<Pedido> pedido_;              // waiting for the thread
  std::uint64_t ultimo_pedido_ = 0, ultimo_hecho_ = 0, abandonado_ = 0;
  bool ultimo_logrado_ = false;
  bool parar_ = false, vivo_ = true;

  // Thread-only state.
  std::optional<Pedido> en_curso_;  // waiting for the server's time
  int marcas_pendientes_ = 0;
  xcb_timestamp_t hora_posesion_ = 0;
  std::vector<Envio> envios_;

  std::mutex poseer_m_;  // one poseer at a time
  std::thread hilo_;
};

}  // namespace nucleo::x11
