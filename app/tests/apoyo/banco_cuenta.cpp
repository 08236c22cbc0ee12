#include "apoyo/banco_cuenta.hpp"

namespace prueba {

BancoCuenta::BancoCuenta(std::string servidor, std::optional<app::Empresa> empresa) {
  app::AjustesLeidos a;
  a.identidad.id = kId;
  a.servidor = std::move(servidor);
  a.empresa = std::move(empresa);
  estado = std::make_unique<app::Estado>(carpeta / "ajustes.json", std::make_shared<nucleo::CodigoCompartido>("123456"),
                                         std::move(a), false, false);
  entorno = std::make_unique<app::EntornoCuenta>(app::EntornoCuenta{*estado, llavero, transporte, apagado, emisor});
  entorno->segundos_unix = [this] { return ahora; };
  entorno->nombre_equipo = [] { return "caña"; };
}

std::string BancoCuenta::ajustes() const { return leer_archivo(carpeta / "ajustes.json"); }

}  // namespace prueba
