#include "portapapeles/x11.hpp"

#include <mutex>

#include "portapapeles/dueno_x11.hpp"
#include "portapapeles/lector_x11.hpp"

namespace nucleo {

namespace {

class AccesoPortapapelesX11 final : public AccesoPortapapeles {
 public:
  AccesoPortapapelesX11(std::shared_ptr<x11::DuenoSeleccion> dueno, std::unique_ptr<x11::LectorSeleccion> lector)
      : dueno_(std::move(dueno)), lector_(std::move(lector)) {}

  // X keeps no change counter; XFixes notices spare the reader repeated
  // transfers instead.
  std::optional<std::uint64_t> contador() override { return std::nullopt; }
  LecturaPortapapeles leer_texto() override { return lector_->leer(dueno_.get()); }
  bool escribir_texto(const std::string& texto) override { return dueno_->poseer(texto); }

 private:
  std::shared_ptr<x11::DuenoSeleccion> dueno_;
  std::unique_ptr<x11::LectorSeleccion> lector_;
};

struct Compartido {
  std::string pantalla;
  TiemposPortapapeles tiempos;
  std::mutex m;
  std::shared_ptr<x11::DuenoSeleccion> dueno;
};

}  // namespace

FabricaPortapapeles fabrica_portapapeles_x11(std::string pantalla, TiemposPortapapeles tiempos) {
  auto compartido = std::make_shared<Compartido>();
  compartido->pantalla = std::move(pantalla);
  compartido->tiempos = tiempos;
  return [compartido]() -> std::unique_ptr<AccesoPortapapeles> {
    std::shared_ptr<x11::DuenoSeleccion> dueno;
    {
      std::lock_guard l(compartido->m);
      // One holder for every reader of this factory; a new one only when
      // the X connection of the old one broke.
      if (!compartido->dueno || !compartido->dueno->vivo()) {
        compartido->dueno = x11::DuenoSeleccion::abrir(compartido->pantalla, compartido->tiempos);
      }
      dueno = compartido->dueno;
    }
    if (!dueno) return nullptr;
    auto lector = x11::LectorSeleccion::abrir(compartido->pantalla, compartido->tiempos);
    if (!lector) return nullptr;
    return std::make_unique<AccesoPortapapelesX11>(std::move(dueno), std::move(lector));
  };
}

}  // namespace nucleo
