#pragma once
// What a viewer session tells the page, over three channels: "cuadros"
// (binary pictures), "eventos" (JSON session events), "fin" (the end text).
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "archivos/evento.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

namespace evento {
struct Cuadro {
  Bytes jpeg;
};
struct Video {
  bool clave = false;
  Bytes datos;
};
struct Directo {};
struct Carpeta {
  std::string ruta, padre;
  std::vector<Entrada> entradas;
  std::string error;
};
struct Bloqueo {
  MotivoBloqueo motivo = MotivoBloqueo::Ninguno;
};
struct Fin {
  std::string texto;
};
}  // namespace evento

using EventoVisor = std::variant<evento::Cuadro, evento::Video, evento::Directo, evento::Carpeta, EventoArchivo,
                                 evento::Bloqueo, evento::Fin>;

enum class TipoCuadro : std::uint8_t { Jpeg = 0, Delta = 1, Clave = 2, Directo = 3 };

// The page's ends of the three channels. A send that returns false (the
// page dropped its channel) loses that message and nothing else.
struct CanalesPagina {
  std::function<bool(Bytes)> cuadros;
  std::function<bool(std::string)> eventos;
  std::function<bool(std::string)> fin;
  // True once "eventos" holds more than it may (the page does not keep up
  // with what the peer sends): the session ends rather than let it grow.
  // Unset: never.
  std::function<bool()> eventos_lleno = {};
};

// The three channels behind one lock, so events reach each channel in the
// order they were reported.
class CanalesSesion {
 public:
  explicit CanalesSesion(CanalesPagina canales) : canales_(std::move(canales)) {}
  void emitir(EventoVisor evento);
  bool eventos_lleno();

 private:
  std::mutex m_;
  CanalesPagina canales_;
};

// The shared sink of a session's events; callable from any thread.
using AvisoVisor = std::function<void(EventoVisor)>;
AvisoVisor aviso_visor(std::shared_ptr<CanalesSesion> canales);

void emitir_evento_visor(CanalesSesion& canales, EventoVisor evento);

// A new buffer: the kind byte, then the payload.
Bytes cuadro_con_tipo(TipoCuadro tipo, std::span<const std::uint8_t> carga);
// The compact JSON of a "carpeta", "archivo" or "bloqueo" event.
std::string escribir_evento_sesion(const EventoVisor& evento);
// The end text as one JSON string.
std::string texto_fin(const std::string& texto);

// The direct path's switch-over callback: reports Directo, once.
std::function<void()> al_pasar_visor(std::shared_ptr<CanalesSesion> canales);

}  // namespace nucleo
