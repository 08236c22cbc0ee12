#pragma once
// Small pieces the state tests share: a fixed identity and a state on a
// settings path of the test's own.
#include <memory>
#include <string>

#include "estado/estado.hpp"
#include "lib/id_equipo.hpp"

namespace prueba {

inline const std::string HEX_FICHA = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";
inline const std::string IDENTIDAD_TEXTO = "123456789 " + HEX_FICHA;

inline nucleo::Identidad identidad_fija() { return *encuentro::leer_identidad(IDENTIDAD_TEXTO); }

inline std::unique_ptr<app::Estado> estado_en(const std::filesystem::path& ruta, std::string servidor = "",
                                              bool al_iniciar = false, bool compartir = false) {
  app::AjustesLeidos a;
  a.identidad = identidad_fija();
  a.servidor = std::move(servidor);
  return std::make_unique<app::Estado>(ruta, std::make_shared<nucleo::CodigoCompartido>("004217"), a, al_iniciar,
                                       compartir);
}

// A service handle with no threads, to fill the slot.
inline app::ServicioEnMarcha servicio_sin_hilos() {
  return app::ServicioEnMarcha(nucleo::ServicioAnfitrion(std::make_shared<nucleo::EstadoAnfitrion>(
      nucleo::ConfigAnfitrion{}, std::make_shared<nucleo::CodigoCompartido>("000000"), nucleo::AvisoAnfitrion{},
      nucleo::TiemposAnfitrion{})));
}

}  // namespace prueba
