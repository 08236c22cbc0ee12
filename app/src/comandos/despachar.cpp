#include "comandos/despachar.hpp"

#include <array>
#include <string_view>

#include "comandos/argumentos.hpp"
#include "comandos/pequenos.hpp"
#include "estado/equipo.hpp"
#include "servicio/desatendido.hpp"
#include "servicio/servicio.hpp"

namespace app {

namespace {

enum class Corre { Principal, Tarea };

struct Comando {
  std::string_view nombre;
  Corre corre;
  void (*hacer)(Ambiente&, Llamada&);
};

void responder_equipo(Llamada& l, const RespuestaEquipo& r) {
  if (r) {
    l.respuesta.responder(json_estado_equipo(*r));
  } else {
    l.respuesta.fallar(r.error());
  }
}

void todavia_no(Ambiente&, Llamada& l) { l.respuesta.fallar("Esta versión de Brelm Vurno todavía no tiene el comando " + l.nombre + "."); }

// The 33 commands of the page; a name outside this table is unknown.
constexpr std::array<Comando, 33> COMANDOS = {{
    {"equipo", Corre::Principal, [](Ambiente& a, Llamada& l) { l.respuesta.responder(json_estado_equipo(estado_equipo(a.estado))); }},
    {"permisos", Corre::Principal, [](Ambiente&, Llamada& l) { l.respuesta.responder(respuesta_permisos()); }},
    {"pedir_permiso", Corre::Principal,
     [](Ambiente&, Llamada& l) {
       (void)argumento<std::string>(l, "cual");
       l.respuesta.responder(nullptr);
     }},
    {"servicio_sas", Corre::Principal, [](Ambiente&, Llamada& l) { l.respuesta.responder(false); }},
    {"servicio_estado", Corre::Tarea, [](Ambiente&, Llamada& l) { l.respuesta.responder(nullptr); }},
    {"abrir_como_administrador", Corre::Tarea,
     [](Ambiente&, Llamada& l) { l.respuesta.fallar(FRASE_SOLO_WINDOWS); }},
    {"abrir_pagina", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       auto pagina = argumento<std::string>(l, "pagina");
       if (auto direccion = direccion_de_pagina(pagina, servidor_configurado(a.estado))) abrir_con_el_escritorio(*direccion);
       l.respuesta.responder(nullptr);
     }},
    {"conectar", Corre::Tarea, todavia_no},
    {"pedir_codigo", Corre::Tarea, todavia_no},
    {"entrar", Corre::Tarea, todavia_no},
    {"elegir_clave", Corre::Tarea, todavia_no},
    {"salir", Corre::Tarea, todavia_no},
    {"activar_desatendido", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto clave = argumento<std::string>(l, "clave");
       responder_equipo(l, activar_desatendido(a.aplicacion, a.estado, clave));
     }},
    {"desactivar_desatendido", Corre::Tarea,
     [](Ambiente& a, Llamada& l) { responder_equipo(l, desactivar_desatendido(a.aplicacion, a.estado)); }},
    {"inscribir", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto codigo = argumento<std::string>(l, "codigo");
       responder_equipo(l, inscribir(a.aplicacion, a.estado, codigo));
     }},
    {"abrir_turno", Corre::Tarea, todavia_no},
    {"cerrar_turno", Corre::Tarea, todavia_no},
    {"equipos_propios", Corre::Tarea, todavia_no},
    {"renombrar_propio", Corre::Tarea, todavia_no},
    {"compartir", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto activo = argumento<bool>(l, "activo");
       responder_equipo(l, compartir(a.aplicacion, a.estado, activo));
     }},
    {"guardar_servidor", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto servidor = argumento<std::string>(l, "servidor");
       responder_equipo(l, guardar_servidor(a.aplicacion, a.estado, servidor));
     }},
    {"renovar_codigo", Corre::Tarea, [](Ambiente& a, Llamada& l) { l.respuesta.responder(renovar_codigo(a.estado)); }},
    {"traer_archivo", Corre::Principal, todavia_no},
    {"cancelar_archivo", Corre::Principal, todavia_no},
    {"mostrar_archivo", Corre::Principal, todavia_no},
    {"pedir_carpeta", Corre::Principal, todavia_no},
    {"ctrl_alt_supr", Corre::Principal, todavia_no},
    {"pedir_clave", Corre::Principal, todavia_no},
    {"entrada", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       auto it = l.argumentos.find("evento");
       if (it == l.argumentos.end()) throw ErrorArgumento(frase_argumento(l.nombre, "evento", "falta la clave"));
       auto leida = leer_entrada(*it);
       if (auto* error = std::get_if<std::string>(&leida)) throw ErrorArgumento(frase_argumento(l.nombre, "evento", *error));
       todavia_no(a, l);
     }},
    {"desconectar", Corre::Principal, todavia_no},
    {"elegir_archivos", Corre::Tarea, todavia_no},
    {"mandar_soltados", Corre::Tarea, todavia_no},
    {"en_linea", Corre::Tarea, todavia_no},
}};

void ejecutar(const Comando& c, Ambiente& a, Llamada& l) {
  try {
    c.hacer(a, l);
  } catch (const ErrorArgumento& e) {
    l.respuesta.fallar(std::string(e.what()));
  }
}

const Comando* buscar_comando(std::string_view nombre) {
  for (const auto& c : COMANDOS)
    if (c.nombre == nombre) return &c;
  return nullptr;
}

}  // namespace

bool es_comando(std::string_view nombre) { return buscar_comando(nombre) != nullptr; }

bool despachar_comando(Ambiente& ambiente, Llamada& llamada) {
  const Comando* c = buscar_comando(llamada.nombre);
  if (!c) return false;
  if (c->corre == Corre::Principal) {
    ejecutar(*c, ambiente, llamada);
  } else {
    lanzar_tarea(ambiente, std::move(llamada), [c](Ambiente& a, Llamada& l) { ejecutar(*c, a, l); });
  }
  return true;
}

void lanzar_tarea(Ambiente& ambiente, Llamada llamada, std::function<void(Ambiente&, Llamada&)> trabajo) {
  auto* a = &ambiente;
  ambiente.tareas.lanzar([a, llamada = std::move(llamada), trabajo = std::move(trabajo)]() mutable {
    trabajo(*a, llamada);
  });
}

}  // namespace app
