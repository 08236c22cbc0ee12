#include "visor/eventos.hpp"

#include <atomic>
#include <nlohmann/json.hpp>

#include "protocolo/palabras.hpp"
#include "texto/utf8.hpp"

namespace nucleo {

namespace {

using Json = nlohmann::ordered_json;

// Session texts come from the peer or the file system; invalid bytes must
// not make the JSON writer throw.
constexpr auto REEMPLAZO = Json::error_handler_t::replace;

}  // namespace

Bytes cuadro_con_tipo(TipoCuadro tipo, std::span<const std::uint8_t> carga) {
  Bytes b;
  b.reserve(carga.size() + 1);
  b.push_back(static_cast<std::uint8_t>(tipo));
  b.insert(b.end(), carga.begin(), carga.end());
  return b;
}

std::string escribir_evento_sesion(const EventoVisor& e) {
  Json j;
  if (auto* c = std::get_if<evento::Carpeta>(&e)) {
    j["tipo"] = "carpeta";
    j["ruta"] = c->ruta;
    j["padre"] = c->padre;
    j["entradas"] = Json::array();
    for (const auto& en : c->entradas) {
      Json x;
      x["nombre"] = en.nombre;
      x["carpeta"] = en.carpeta;
      x["tamano"] = en.tamano;
      j["entradas"].push_back(std::move(x));
    }
    j["error"] = c->error;
  } else if (auto* a = std::get_if<EventoArchivo>(&e)) {
    j["tipo"] = "archivo";
    j["id"] = a->id;
    j["nombre"] = a->nombre;
    j["haciaAlla"] = a->haciaAlla;
    std::uint64_t hecho = 0, total = 0;
    Json ruta = nullptr, error = nullptr;
    const char* estado = "avance";
    if (auto* av = std::get_if<archivo::Avance>(&a->estado)) {
      hecho = av->hecho, total = av->total;
    } else if (auto* l = std::get_if<archivo::Listo>(&a->estado)) {
      estado = "listo";
      if (l->ruta) ruta = utf8_con_reemplazos(l->ruta->native());
    } else if (auto* f = std::get_if<archivo::Fallo>(&a->estado)) {
      estado = "fallo";
      error = f->texto;
    }
    j["estado"] = estado;
    j["hecho"] = hecho;
    j["total"] = total;
    j["ruta"] = ruta;
    j["error"] = error;
  } else if (auto* b = std::get_if<evento::Bloqueo>(&e)) {
    j["tipo"] = "bloqueo";
    j["motivo"] = palabra_motivo(b->motivo);
  }
  return j.dump(-1, ' ', false, REEMPLAZO);
}

std::string texto_fin(const std::string& texto) { return Json(texto).dump(-1, ' ', false, REEMPLAZO); }

void CanalesSesion::emitir(EventoVisor e) {
  std::lock_guard l(m_);
  auto mandar = [](const auto& canal, auto mensaje) {
    if (canal) (void)canal(std::move(mensaje));
  };
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, evento::Cuadro>)
          mandar(canales_.cuadros, cuadro_con_tipo(TipoCuadro::Jpeg, v.jpeg));
        else if constexpr (std::is_same_v<T, evento::Video>)
          mandar(canales_.cuadros, cuadro_con_tipo(v.clave ? TipoCuadro::Clave : TipoCuadro::Delta, v.datos));
        else if constexpr (std::is_same_v<T, evento::Directo>)
          mandar(canales_.cuadros, Bytes{static_cast<std::uint8_t>(TipoCuadro::Directo)});
        else if constexpr (std::is_same_v<T, evento::Fin>)
          mandar(canales_.fin, texto_fin(v.texto));
        else
          mandar(canales_.eventos, escribir_evento_sesion(e));
      },
      e);
}

bool CanalesSesion::eventos_lleno() {
  std::lock_guard l(m_);
  return canales_.eventos_lleno && canales_.eventos_lleno();
}

void emitir_evento_visor(CanalesSesion& canales, EventoVisor evento) { canales.emitir(std::move(evento)); }

AvisoVisor aviso_visor(std::shared_ptr<CanalesSesion> canales) {
  return [canales = std::move(canales)](EventoVisor e) { canales->emitir(std::move(e)); };
}

std::function<void()> al_pasar_visor(std::shared_ptr<CanalesSesion> canales) {
  auto hecho = std::make_shared<std::atomic<bool>>(false);
  return [canales = std::move(canales), hecho] {
    if (!hecho->exchange(true)) canales->emitir(evento::Directo{});
  };
}

}  // namespace nucleo
