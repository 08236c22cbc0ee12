#include "estado/estado.hpp"

#include "estado/ajustes.hpp"
#include "estado/base.hpp"
#include "texto/espacios.hpp"
#include "lib/id_equipo.hpp"

namespace app {

Estado::Estado(std::filesystem::path ruta, std::shared_ptr<nucleo::CodigoCompartido> codigo_, AjustesLeidos ajustes,
               bool al_iniciar_, bool compartir_al_abrir_)
    : ruta_ajustes(std::move(ruta)),
      codigo(std::move(codigo_)),
      identidad(ajustes.identidad),
      servidor(std::move(ajustes.servidor)),
      cuenta(std::move(ajustes.cuenta)),
      desatendido(ajustes.desatendido),
      empresa(std::move(ajustes.empresa)),
      al_iniciar(al_iniciar_),
      compartir_al_abrir(compartir_al_abrir_) {}

Estado::~Estado() {
  std::optional<ServicioEnMarcha> servicio;
  {
    std::lock_guard candado(servicio_anfitrion.cerrojo);
    servicio.swap(servicio_anfitrion.valor);
  }
}

void guardar_ajustes(Estado& estado) {
  std::lock_guard guardando(estado.cerrojo_guardar);
  Ajustes a;
  a.identidad = encuentro::formatear_identidad(estado.identidad);
  {
    // In this order, each held until all four are copied.
    std::lock_guard s(estado.servidor.cerrojo);
    std::lock_guard c(estado.cuenta.cerrojo);
    std::lock_guard d(estado.desatendido.cerrojo);
    std::lock_guard e(estado.empresa.cerrojo);
    a.servidor = estado.servidor.valor;
    a.cuenta = estado.cuenta.valor;
    a.desatendido = estado.desatendido.valor;
    a.empresa = estado.empresa.valor;
  }
  escribir_ajustes(estado.ruta_ajustes, a);
}

void cambiar_cuenta(Estado& estado, std::optional<Cuenta> cuenta) {
  {
    std::lock_guard candado(estado.cuenta.cerrojo);
    if (estado.cuenta.valor == cuenta) return;
  }
  estado.cuenta.poner(std::move(cuenta));
  guardar_ajustes(estado);
}

std::optional<std::string> servidor_configurado(const Estado& estado) {
  std::lock_guard candado(estado.servidor.cerrojo);
  std::string_view recortado = nucleo::recortar_espacios(estado.servidor.valor);
  if (recortado.empty()) return std::nullopt;
  return std::string(recortado);
}

std::optional<std::string> base_cuentas(const Estado& estado) {
  auto servidor = servidor_configurado(estado);
  if (!servidor) return std::nullopt;
  return base_api_de_servidor(*servidor);
}

}  // namespace app
