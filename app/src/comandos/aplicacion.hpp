#pragma once
// What a command may use of the running program: the application handle
// of the service control, the managed state, the task pool, the page's
// channels and the window's own services. Lives for the whole run.
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comandos/llamada.hpp"
#include "comandos/tareas.hpp"
#include "estado/estado.hpp"
#include "protocolo/mensaje.hpp"
#include "servicio/aplicacion.hpp"

namespace app {

// A page-side channel received as a command argument. Sends keep their
// order and return false once the page has dropped the channel.
class CanalPagina {
 public:
  virtual ~CanalPagina() = default;
  // JSON channels ("eventos", "fin"): one JSON text per message.
  virtual bool enviar(std::string json) = 0;
  // The binary channel ("cuadros"): through the frame bound, so a page
  // that stops reading holds at most what that bound keeps.
  virtual bool enviar_bytes(nucleo::Bytes mensaje) = 0;
  // Asked when the bound drops H.264 units and needs a key frame.
  virtual void al_pedir_clave(std::function<void()> pedir) = 0;
  // A JSON channel that the page does not empty as fast as it is filled
  // refuses more past its bound in bytes and says so here, for good.
  virtual bool lleno() const { return false; }
};

enum class TipoCanal { Json, Binario };

class PuertaPagina {
 public:
  virtual ~PuertaPagina() = default;
  // The channel an argument names, or null when the value is not one of
  // the page's channels. Any thread.
  virtual std::shared_ptr<CanalPagina> canal(const Json& argumento, TipoCanal tipo) = 0;
};

// The window's services that commands use (events and start at login
// reach them through the application handle).
class ServiciosVentana {
 public:
  virtual ~ServiciosVentana() = default;
  // The desktop's file picker on the window "main" (several files); the
  // chosen local paths, or nothing when cancelled. Not from the main thread:
  // the picker runs on the main loop while the caller waits.
  virtual std::optional<std::vector<std::string>> elegir_archivos(const std::string& titulo) = 0;
};

struct Ambiente {
  Aplicacion& aplicacion;
  Estado& estado;  // the managed state, registered once by set-up
  PoolTareas& tareas;
  PuertaPagina& puerta;
  ServiciosVentana& ventana;
};

}  // namespace app
