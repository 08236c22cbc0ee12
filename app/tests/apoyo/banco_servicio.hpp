#pragma once
// A host service control bench: a state on fresh folders, an application
// handle with a recording emitter, an in-memory keyring, a start-at-login
// switch that remembers, a fixed clock and the test session run.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "apoyo/anfitrion.hpp"
#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/estado.hpp"
#include "apoyo/falsos_cuenta.hpp"
#include "apoyo/falsos_estado.hpp"
#include "estado/ajustes.hpp"
#include "servicio/aplicacion.hpp"

namespace prueba {

namespace fs = std::filesystem;

// Only the payloads of the events the emitter was given.
inline std::vector<std::string> cargas(const EmisorFalso& emisor) {
  std::vector<std::string> r;
  for (auto& [nombre, carga] : emisor.eventos()) r.push_back(carga);
  return r;
}

class InicioFalso : public app::InicioAlEntrar {
 public:
  void activar(bool encendido) override { estado = encendido; }
  std::atomic<int> estado{-1};  // -1: never switched
};

struct Banco {
  CarpetaTemporal tmp;
  std::shared_ptr<EmisorFalso> emisor = std::make_shared<EmisorFalso>();
  std::shared_ptr<LlaveroMemoria> llavero = std::make_shared<LlaveroMemoria>();
  std::shared_ptr<InicioFalso> inicio = std::make_shared<InicioFalso>();
  std::atomic<std::uint64_t> ahora{AHORA_PRUEBA};
  app::Aplicacion aplicacion;
  std::unique_ptr<app::Estado> estado;

  explicit Banco(std::string servidor = "", std::shared_ptr<app::TransporteCuenta> transporte = nullptr) {
    aplicacion.emisor = emisor;
    aplicacion.llavero = llavero;
    aplicacion.transporte = transporte ? transporte : std::make_shared<TransporteFalso>();
    aplicacion.inicio_al_entrar = inicio;
    aplicacion.carpeta_descargas = [this] { return std::optional<fs::path>(tmp / "Descargas"); };
    aplicacion.segundos_unix = [this] { return ahora.load(); };
    aplicacion.corrida = fabrica(CorridaPrueba::Modo::EsperaDetencion);
    aplicacion.tiempos_anfitrion = tiempos_rapidos();
    aplicacion.puerto = 0;  // tests never depend on a fixed port being free
    aplicacion.directa = encuentro::fabrica_sin_directa();
    estado = estado_en(tmp / "config" / "ajustes.json", std::move(servidor));
  }
  ~Banco() { estado.reset(); }

  std::uint16_t puerto() {
    std::lock_guard c(estado->servicio_anfitrion.cerrojo);
    return estado->servicio_anfitrion.valor->servicio.puerto;
  }
  std::shared_ptr<nucleo::EstadoAnfitrion> anfitrion() {
    std::lock_guard c(estado->servicio_anfitrion.cerrojo);
    auto& v = estado->servicio_anfitrion.valor;
    return v ? v->servicio.estado : nullptr;
  }
  std::optional<app::AjustesLeidos> archivo() {
    return app::leer_ajustes(leer_archivo(estado->ruta_ajustes));
  }
};

inline bool emitido(const EmisorFalso& emisor, const std::string& carga) {
  return esperar_que([&] {
    auto c = cargas(emisor);
    return std::find(c.begin(), c.end(), carga) != c.end();
  });
}

}  // namespace prueba
