#include "comandos/despachar.hpp"

#include <array>
#include <string_view>

#include "comandos/argumentos.hpp"
#include "comandos/pequenos.hpp"
#include "cuenta/acceso.hpp"
#include "cuenta/turno.hpp"
#include "estado/equipo.hpp"
#include "estado/frase.hpp"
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

// An account command's work with the account client's environment.
template <class F>
void con_cuenta(Ambiente& a, Llamada& l, F trabajo) {
  if (!a.aplicacion.llavero || !a.aplicacion.transporte || !a.aplicacion.emisor) {
    l.respuesta.fallar("Error interno: falta el cliente de cuentas.");
    return;
  }
  ApagadoDeServicio apagado(a.aplicacion);
  EntornoCuenta e{a.estado, *a.aplicacion.llavero, *a.aplicacion.transporte, apagado, *a.aplicacion.emisor};
  trabajo(e);
}

// Replies that come as compact JSON text.
void responder_texto_json(Llamada& l, const tl::expected<std::string, std::string>& r) {
  if (r) {
    l.respuesta.responder(Json::parse(*r));
  } else {
    l.respuesta.fallar(r.error());
  }
}

constexpr const char* FRASE_SIN_SESION = "No hay una sesión abierta.";

// Queues one message on the open viewer session, under its lock.
void a_la_sesion(Ambiente& a, Llamada& l, nucleo::Mensaje m) {
  std::lock_guard candado(a.estado.sesion_visor.cerrojo);
  auto& visor = a.estado.sesion_visor.valor;
  if (!visor) {
    l.respuesta.fallar(FRASE_SIN_SESION);
    return;
  }
  auto r = nucleo::enviar_a_sesion(*visor, std::move(m));
  if (r) {
    l.respuesta.responder(nullptr);
  } else {
    l.respuesta.fallar(frase_de_error(r.error()));
  }
}

// The page's input as a session message; none for buttons above the
// third (the browser's back and forward), which are not sent at all.
std::optional<nucleo::Mensaje> mensaje_de_entrada(const EntradaPagina& e) {
  namespace m = nucleo::msg;
  if (auto* r = std::get_if<entrada::Raton>(&e)) return nucleo::Mensaje(m::Raton{r->x, r->y});
  if (auto* b = std::get_if<entrada::Boton>(&e)) {
    if (b->boton > 2) return std::nullopt;
    return nucleo::Mensaje(m::Boton{static_cast<nucleo::BotonRaton>(b->boton), b->presionado});
  }
  if (auto* r = std::get_if<entrada::Rueda>(&e)) return nucleo::Mensaje(m::Rueda{r->dx, r->dy});
  const auto& t = std::get<entrada::Tecla>(e);
  return nucleo::Mensaje(m::Tecla{t.codigo, t.presionado});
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
    {"pedir_codigo", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto correo = argumento<std::string>(l, "correo");
       con_cuenta(a, l, [&](EntornoCuenta& e) {
         auto r = pedir_codigo(e, correo);
         if (r) {
           l.respuesta.responder(*r);
         } else {
           l.respuesta.fallar(r.error());
         }
       });
     }},
    {"entrar", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto correo = argumento<std::string>(l, "correo");
       auto clave = argumento<std::string>(l, "clave");
       auto factor = argumento_opcional<std::string>(l, "factor");
       con_cuenta(a, l, [&](EntornoCuenta& e) { responder_texto_json(l, entrar(e, correo, clave, factor)); });
     }},
    {"elegir_clave", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto correo = argumento<std::string>(l, "correo");
       auto codigo = argumento<std::string>(l, "codigo");
       auto clave = argumento<std::string>(l, "clave");
       auto factor = argumento_opcional<std::string>(l, "factor");
       auto terminos = argumento<bool>(l, "terminos");
       auto novedades = argumento<bool>(l, "novedades");
       con_cuenta(a, l, [&](EntornoCuenta& e) {
         responder_texto_json(l, elegir_clave(e, correo, codigo, clave, factor, terminos, novedades));
       });
     }},
    {"salir", Corre::Tarea,
     [](Ambiente& a, Llamada& l) { con_cuenta(a, l, [&](EntornoCuenta& e) { responder_equipo(l, salir(e)); }); }},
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
    {"abrir_turno", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto correo = argumento<std::string>(l, "correo");
       auto clave = argumento<std::string>(l, "clave");
       auto factor = argumento_opcional<std::string>(l, "factor");
       con_cuenta(a, l, [&](EntornoCuenta& e) { responder_texto_json(l, abrir_turno(e, correo, clave, factor)); });
     }},
    {"cerrar_turno", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       con_cuenta(a, l, [&](EntornoCuenta& e) { l.respuesta.responder(json_estado_equipo(cerrar_turno(e))); });
     }},
    {"equipos_propios", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       con_cuenta(a, l, [&](EntornoCuenta& e) {
         auto r = equipos_propios(e);
         if (r) {
           l.respuesta.responder(equipos_propios_json(*r));
         } else {
           l.respuesta.fallar(r.error());
         }
       });
     }},
    {"renombrar_propio", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto id = argumento<std::string>(l, "id");
       auto nombre = argumento<std::string>(l, "nombre");
       con_cuenta(a, l, [&](EntornoCuenta& e) {
         auto r = renombrar_propio(e, id, nombre);
         if (r) {
           l.respuesta.responder(*r);
         } else {
           l.respuesta.fallar(r.error());
         }
       });
     }},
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
    {"mostrar_archivo", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       auto ruta = argumento_opcional<std::string>(l, "ruta");
       if (auto carpeta = carpeta_a_mostrar(ruta, carpeta_recibidos(a.aplicacion).string()))
         abrir_con_el_escritorio(*carpeta);
       l.respuesta.responder(nullptr);
     }},
    {"pedir_carpeta", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       auto ruta = argumento<std::string>(l, "ruta");
       std::lock_guard candado(a.estado.sesion_visor.cerrojo);
       auto& visor = a.estado.sesion_visor.valor;
       if (!visor) {
         l.respuesta.fallar(FRASE_SIN_SESION);
         return;
       }
       auto archivos = nucleo::exigir_archivos(*visor);
       if (!archivos) {
         l.respuesta.fallar(frase_de_error(archivos.error()));
         return;
       }
       auto r = nucleo::enviar_a_sesion(*visor, nucleo::msg::PedirCarpeta{ruta});
       if (r) {
         l.respuesta.responder(nullptr);
       } else {
         l.respuesta.fallar(frase_de_error(r.error()));
       }
     }},
    {"ctrl_alt_supr", Corre::Principal,
     [](Ambiente& a, Llamada& l) { a_la_sesion(a, l, nucleo::msg::CtrlAltSupr{}); }},
    {"pedir_clave", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       {
         std::lock_guard candado(a.estado.sesion_visor.cerrojo);
         if (auto& visor = a.estado.sesion_visor.valor) (void)nucleo::enviar_a_sesion(*visor, nucleo::msg::PedirClave{});
       }
       l.respuesta.responder(nullptr);
     }},
    {"entrada", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       auto it = l.argumentos.find("evento");
       if (it == l.argumentos.end()) throw ErrorArgumento(frase_argumento(l.nombre, "evento", "falta la clave"));
       auto leida = leer_entrada(*it);
       if (auto* error = std::get_if<std::string>(&leida)) throw ErrorArgumento(frase_argumento(l.nombre, "evento", *error));
       auto mensaje = mensaje_de_entrada(std::get<EntradaPagina>(leida));
       if (!mensaje) {
         l.respuesta.responder(nullptr);
         return;
       }
       a_la_sesion(a, l, std::move(*mensaje));
     }},
    {"desconectar", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       std::unique_ptr<nucleo::Visor> visor;
       {
         std::lock_guard candado(a.estado.sesion_visor.cerrojo);
         visor = std::move(a.estado.sesion_visor.valor);
       }
       // Bounded: the close cannot freeze the window.
       if (visor) nucleo::visor_cerrar(*visor);
       l.respuesta.responder(nullptr);
     }},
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
