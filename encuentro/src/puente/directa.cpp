/*
 * Provides the factory for sessions without a direct path, whose task ignores every call.
 */
#include "puente/directa.hpp"

namespace encuentro {

namespace {

class SinDirecta : public TareaDirecta {
 public:
  void candidatos_del_otro(std::string) override {}
  void detener() override {}
};

}  // namespace

FabricaDirecta fabrica_sin_directa() {
  return [](const OpcionesDirecta&, EnlacePuente enlace) -> std::unique_ptr<TareaDirecta> {
    enlace.enviar_texto(std::string(CANDIDATOS_NINGUNO));
    // Marks the path as given up, so a peer's switch text need not wait out plazo_de_cambio.
    enlace.entregar(std::nullopt);
    return std::make_unique<SinDirecta>();
  };
}

}  // namespace encuentro
