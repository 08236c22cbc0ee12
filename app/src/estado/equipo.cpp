#include "estado/equipo.hpp"

#include <algorithm>

#include "anfitrion/equipo.hpp"
#include "texto/utf8.hpp"
#include "estado/ajustes.hpp"
#include "lib/id_equipo.hpp"

namespace app {

using Json = nlohmann::ordered_json;

namespace {

EstadoEquipo armar(const Estado& estado, std::optional<bool> compartiendo) {
  EstadoEquipo r;
  r.codigo = estado.codigo ? estado.codigo->leer() : std::string();
  r.servidor = estado.servidor.copia();
  if (compartiendo) {
    r.compartiendo = *compartiendo;
  } else {
    std::lock_guard candado(estado.servicio_anfitrion.cerrojo);
    r.compartiendo = estado.servicio_anfitrion.valor.has_value();
  }
  auto cuenta = estado.cuenta.copia();
  r.con_cuentas = base_cuentas(estado).has_value();
  r.desatendido = estado.desatendido.copia();
  r.empresa = estado.empresa.copia();
  {
    std::lock_guard candado(estado.turno_actual.cerrojo);
    if (const auto& t = estado.turno_actual.valor) r.tecnico = Tecnico{t->correo, t->rol, t->empresa, t->vence};
  }
  r.nombre = nucleo::nombre_equipo();
  r.id = encuentro::formatear_id(estado.identidad.id);
  r.direcciones = direcciones_equipo();
  if (!r.empresa) r.cuenta = std::move(cuenta);
  r.al_iniciar = estado.al_iniciar;
  r.compartir_al_abrir = estado.compartir_al_abrir;
  return r;
}

std::string texto(std::string_view bytes) { return nucleo::utf8_con_reemplazos(bytes); }

}  // namespace

EstadoEquipo estado_equipo(const Estado& estado) { return armar(estado, std::nullopt); }
EstadoEquipo estado_equipo(const Estado& estado, bool compartiendo) { return armar(estado, compartiendo); }

Json json_estado_equipo(const EstadoEquipo& e) {
  Json direcciones = Json::array();
  for (const auto& d : e.direcciones) direcciones.push_back(texto(d));
  Json j = Json::object();
  j["nombre"] = texto(e.nombre);
  j["id"] = texto(e.id);
  j["direcciones"] = std::move(direcciones);
  j["puerto"] = e.puerto;
  j["codigo"] = texto(e.codigo);
  j["servidor"] = texto(e.servidor);
  j["compartiendo"] = e.compartiendo;
  j["porServicio"] = e.por_servicio;
  j["siempre"] = e.siempre;
  j["sistema"] = texto(e.sistema);
  j["cuenta"] = e.cuenta && !e.empresa ? json_cuenta(*e.cuenta) : Json(nullptr);
  j["conCuentas"] = e.con_cuentas;
  j["desatendido"] = e.desatendido;
  j["empresa"] = e.empresa ? json_empresa(*e.empresa) : Json(nullptr);
  if (e.tecnico) {
    Json t = Json::object();
    t["correo"] = texto(e.tecnico->correo);
    t["rol"] = texto(e.tecnico->rol);
    t["empresa"] = texto(e.tecnico->empresa);
    t["vence"] = e.tecnico->vence;
    j["tecnico"] = std::move(t);
  } else {
    j["tecnico"] = nullptr;
  }
  j["alIniciar"] = e.al_iniciar;
  j["administrador"] = e.administrador;
  j["compartirAlAbrir"] = e.compartir_al_abrir;
  return j;
}

std::string escribir_estado_equipo(const EstadoEquipo& e) { return volcar_json(json_estado_equipo(e)); }

std::vector<std::string> filtrar_direcciones(std::span<const encuentro::directa::EntradaInterfaz> entradas) {
  std::vector<std::string> r;
  for (const auto& e : entradas) {
    if (!e.direccion.is_v4()) continue;
    const auto octetos = e.direccion.to_v4().to_bytes();
    if (octetos[0] == 127 || (octetos[0] == 169 && octetos[1] == 254)) continue;
    r.push_back(e.direccion.to_v4().to_string());
  }
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

std::vector<std::string> direcciones_equipo() {
  auto entradas = encuentro::directa::listar_interfaces();
  if (!entradas) return {};
  return filtrar_direcciones(*entradas);
}

}  // namespace app
