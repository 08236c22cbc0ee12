#include "estado/eventos.hpp"

#include <nlohmann/json.hpp>

#include "protocolo/palabras.hpp"
#include "texto/utf8.hpp"
#include "estado/ajustes.hpp"

namespace app {

using Json = nlohmann::ordered_json;

namespace {

const char* palabra_enlace(nucleo::EstadoEnlace e) {
  switch (e) {
    case nucleo::EstadoEnlace::Conectando: return "conectando";
    case nucleo::EstadoEnlace::EnLinea: return "enLinea";
    case nucleo::EstadoEnlace::SinConexion: return "sinConexion";
    case nucleo::EstadoEnlace::Rechazado: return "rechazado";
  }
  return "conectando";
}

// Peer, file and host names arrive as bytes; the page gets text.
std::string texto(std::string_view bytes) { return nucleo::utf8_con_reemplazos(bytes); }

struct Armar {
  Json& j;
  void operator()(const nucleo::suceso::Conectado& s) {
    j["tipo"] = "conectado";
    j["visor"] = texto(s.visor);
    j["direccion"] = texto(s.direccion);
  }
  void operator()(const nucleo::suceso::Desconectado& s) {
    j["tipo"] = "desconectado";
    j["visor"] = texto(s.visor);
    j["motivo"] = texto(s.motivo);
  }
  void operator()(const nucleo::suceso::Rechazado& s) {
    j["tipo"] = "rechazado";
    j["direccion"] = texto(s.direccion);
    j["motivo"] = texto(s.motivo);
  }
  void operator()(const nucleo::suceso::CodigoNuevo& s) {
    j["tipo"] = "codigoNuevo";
    j["codigo"] = texto(s.codigo);
  }
  void operator()(const nucleo::suceso::Servidor& s) {
    j["tipo"] = "servidor";
    j["estado"] = palabra_enlace(s.estado);
    const bool con_detalle =
        s.estado == nucleo::EstadoEnlace::SinConexion || s.estado == nucleo::EstadoEnlace::Rechazado;
    j["detalle"] = con_detalle ? texto(s.detalle) : std::string();
  }
  void operator()(const nucleo::suceso::ArchivoRecibido& s) {
    j["tipo"] = "archivoRecibido";
    j["visor"] = texto(s.visor);
    j["nombre"] = texto(s.nombre);
    j["ruta"] = texto(s.ruta);
  }
  void operator()(const nucleo::suceso::ArchivoLlevado& s) {
    j["tipo"] = "archivoLlevado";
    j["visor"] = texto(s.visor);
    j["nombre"] = texto(s.nombre);
  }
  void operator()(const nucleo::suceso::Bloqueo& s) {
    j["tipo"] = "bloqueo";
    j["motivo"] = nucleo::palabra_motivo(s.motivo);
  }
};

}  // namespace

std::string evento_anfitrion(const nucleo::SucesoAnfitrion& suceso) {
  Json j = Json::object();
  std::visit(Armar{j}, suceso);
  return volcar_json(j);
}

void emitir_evento_anfitrion(EmisorEventos& emisor, const nucleo::SucesoAnfitrion& suceso) {
  emisor.emitir(EVENTO_ANFITRION, evento_anfitrion(suceso));
}

}  // namespace app
