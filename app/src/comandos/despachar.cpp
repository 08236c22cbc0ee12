#include "comandos/despachar.hpp"

#include <array>
#include <string_view>

#include "cliente/canal_unico.hpp"
#include "comandos/argumentos.hpp"
#include "comandos/pequenos.hpp"
#include "conexion/conectar.hpp"
#include "cuenta/acceso.hpp"
#include "cuenta/turno.hpp"
#include "escritorio/abrir.hpp"
#include "estado/equipo.hpp"
#include "portapapeles/x11.hpp"
#include "sesion/comandos_sesion.hpp"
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

class EmisorMudo : public EmisorEventos {
 public:
  void emitir(std::string_view, std::string) override {}
};

// What the account commands and the connect flow work with, for one call.
// A program set up without them (tests of other commands) gets the real ones.
Llavero& llavero_de(Aplicacion& a) { return a.llavero ? *a.llavero : llavero_del_sistema(); }
TransporteCuenta& transporte_de(Aplicacion& a) {
  static TransporteCurl curl;
  return a.transporte ? *a.transporte : curl;
}

struct Cuentas {
  explicit Cuentas(Ambiente& a)
      : apagado(a.aplicacion),
        entorno{a.estado,
                llavero_de(a.aplicacion),
                transporte_de(a.aplicacion),
                apagado,
                a.aplicacion.emisor ? *a.aplicacion.emisor : static_cast<EmisorEventos&>(mudo),
                a.aplicacion.segundos_unix ? a.aplicacion.segundos_unix : nucleo::segundos_unix_del_sistema} {}
  ApagadoDeServicio apagado;
  EmisorMudo mudo;
  EntornoCuenta entorno;
};

// The JSON text a command produced as the page's reply, or its sentence.
void responder_texto_json(Llamada& l, const tl::expected<std::string, std::string>& r) {
  if (r) {
    l.respuesta.responder(Json::parse(*r));
  } else {
    l.respuesta.fallar(r.error());
  }
}

void responder_vacio(Llamada& l, const ResultadoSesion& r) {
  if (r) {
    l.respuesta.responder(nullptr);
  } else {
    l.respuesta.fallar(r.error());
  }
}

// Null once the desktop's opener is under way, or its sentence.
AlAbrir al_abrir(Respuesta respuesta) {
  return [respuesta](tl::expected<void, std::string> r) mutable {
    if (r) {
      respuesta.responder(nullptr);
    } else {
      respuesta.fallar(r.error());
    }
  };
}

template <class T>
void responder_valor(Llamada& l, const tl::expected<T, std::string>& r) {
  if (r) {
    l.respuesta.responder(*r);
  } else {
    l.respuesta.fallar(r.error());
  }
}

std::shared_ptr<CanalPagina> canal_argumento(Ambiente& a, const Llamada& l, const char* clave, TipoCanal tipo) {
  auto it = l.argumentos.find(clave);
  if (it == l.argumentos.end()) throw ErrorArgumento(frase_argumento(l.nombre, clave, "falta la clave"));
  auto canal = a.puerta.canal(*it, tipo);
  if (!canal) throw ErrorArgumento(frase_argumento(l.nombre, clave, "no es un canal de la página"));
  return canal;
}

void conectar(Ambiente& a, Llamada& l) {
  PedidoConexion p;
  p.destino = argumento<std::string>(l, "destino");
  p.codigo = Secreto(argumento<std::string>(l, "codigo"));
  p.codecs = argumento<std::uint8_t>(l, "codecs");
  auto cuadros = canal_argumento(a, l, "cuadros", TipoCanal::Binario);
  auto fin = canal_argumento(a, l, "fin", TipoCanal::Json);
  auto eventos = canal_argumento(a, l, "eventos", TipoCanal::Json);
  p.desatendido = argumento_opcional<bool>(l, "desatendido").value_or(false);
  p.recordar = argumento_opcional<bool>(l, "recordar").value_or(false);
  // A frame bound that dropped video units asks the host for a key frame.
  cuadros->al_pedir_clave([estado = &a.estado] { pedir_clave(*estado); });
  nucleo::CanalesPagina canales{[cuadros](nucleo::Bytes b) { return cuadros->enviar_bytes(std::move(b)); },
                                [eventos](std::string t) { return eventos->enviar(std::move(t)); },
                                [fin](std::string t) { return fin->enviar(std::move(t)); },
                                [eventos] { return eventos->lleno(); }};
  PiezasConexion piezas;
  piezas.portapapeles = nucleo::fabrica_portapapeles_x11();
  piezas.directa = a.aplicacion.directa;
  Cuentas c(a);
  auto r = conectar_visor(c.entorno, std::move(p), std::move(canales), piezas);
  if (r) {
    l.respuesta.responder(sesion_json(*r));
  } else {
    l.respuesta.fallar(fallo_json(r.error()));
  }
}

std::vector<std::filesystem::path> rutas_locales(const std::vector<std::string>& elegidas) {
  std::vector<std::filesystem::path> rutas;
  for (const auto& e : elegidas) {
    // The picker may hand addresses that are not files of this machine.
    if (!e.empty() && e.front() == '/') rutas.emplace_back(e);
  }
  return rutas;
}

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
       if (auto direccion = direccion_de_pagina(pagina, servidor_configurado(a.estado))) {
         abrir_con_el_escritorio(*direccion, "la página", al_abrir(l.respuesta));
       } else {
         l.respuesta.responder(nullptr);
       }
     }},
    {"conectar", Corre::Tarea, conectar},
    {"pedir_codigo", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto correo = argumento<std::string>(l, "correo");
       Cuentas c(a);
       responder_valor(l, pedir_codigo(c.entorno, correo));
     }},
    {"entrar", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto correo = argumento<std::string>(l, "correo");
       auto clave = argumento<std::string>(l, "clave");
       auto factor = argumento_opcional<std::string>(l, "factor");
       Cuentas c(a);
       responder_texto_json(l, entrar(c.entorno, std::move(correo), std::move(clave), std::move(factor)));
     }},
    {"elegir_clave", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto correo = argumento<std::string>(l, "correo");
       auto codigo = argumento<std::string>(l, "codigo");
       auto clave = argumento<std::string>(l, "clave");
       auto factor = argumento_opcional<std::string>(l, "factor");
       auto terminos = argumento<bool>(l, "terminos");
       auto novedades = argumento<bool>(l, "novedades");
       Cuentas c(a);
       responder_texto_json(l, elegir_clave(c.entorno, std::move(correo), std::move(codigo), std::move(clave),
                                            std::move(factor), terminos, novedades));
     }},
    {"salir", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       Cuentas c(a);
       responder_equipo(l, salir(c.entorno));
     }},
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
       Cuentas c(a);
       responder_texto_json(l, abrir_turno(c.entorno, std::move(correo), std::move(clave), std::move(factor)));
     }},
    {"cerrar_turno", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       Cuentas c(a);
       l.respuesta.responder(json_estado_equipo(cerrar_turno(c.entorno)));
     }},
    {"equipos_propios", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       Cuentas c(a);
       auto r = equipos_propios(c.entorno);
       if (r) {
         l.respuesta.responder(equipos_propios_json(*r));
       } else {
         l.respuesta.fallar(r.error());
       }
     }},
    {"renombrar_propio", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto id = argumento<std::string>(l, "id");
       auto nombre = argumento<std::string>(l, "nombre");
       Cuentas c(a);
       responder_valor(l, renombrar_propio(c.entorno, id, nombre));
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
    {"traer_archivo", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       auto ruta = argumento<std::string>(l, "ruta");
       responder_valor(l, traer_archivo(a.estado, ruta, carpeta_recibidos(a.aplicacion)));
     }},
    {"cancelar_archivo", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       cancelar_archivo(a.estado, argumento<std::uint32_t>(l, "id"));
       l.respuesta.responder(nullptr);
     }},
    {"mostrar_archivo", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       mostrar_archivo(argumento_opcional<std::string>(l, "ruta"), carpeta_recibidos(a.aplicacion), al_abrir(l.respuesta));
     }},
    {"pedir_carpeta", Corre::Principal,
     [](Ambiente& a, Llamada& l) { responder_vacio(l, pedir_carpeta(a.estado, argumento<std::string>(l, "ruta"))); }},
    {"ctrl_alt_supr", Corre::Principal, [](Ambiente& a, Llamada& l) { responder_vacio(l, ctrl_alt_supr(a.estado)); }},
    {"pedir_clave", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       pedir_clave(a.estado);
       l.respuesta.responder(nullptr);
     }},
    {"entrada", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       auto it = l.argumentos.find("evento");
       if (it == l.argumentos.end()) throw ErrorArgumento(frase_argumento(l.nombre, "evento", "falta la clave"));
       auto leida = leer_entrada(*it);
       if (auto* error = std::get_if<std::string>(&leida)) throw ErrorArgumento(frase_argumento(l.nombre, "evento", *error));
       responder_vacio(l, mandar_entrada(a.estado, std::get<EntradaPagina>(leida)));
     }},
    {"desconectar", Corre::Principal,
     [](Ambiente& a, Llamada& l) {
       desconectar(a.estado);
       l.respuesta.responder(nullptr);
     }},
    {"elegir_archivos", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto elegidas = a.ventana.elegir_archivos("Mandar archivos");
       if (!elegidas) {
         l.respuesta.responder(0);
         return;
       }
       responder_valor(l, mandar_rutas(a.estado, rutas_locales(*elegidas)));
     }},
    {"mandar_soltados", Corre::Tarea, [](Ambiente& a, Llamada& l) { responder_valor(l, mandar_soltados(a.estado)); }},
    {"en_linea", Corre::Tarea,
     [](Ambiente& a, Llamada& l) {
       auto ids = argumento<std::vector<std::string>>(l, "ids");
       l.respuesta.responder(en_linea(a.estado, ids));
     }},
}};

void ejecutar(const Comando& c, Ambiente& a, Llamada& l) {
  try {
    c.hacer(a, l);
  } catch (const ErrorArgumento& e) {
    l.respuesta.fallar(std::string(e.what()));
  } catch (const encuentro::TareaSinRespuesta& e) {
    // A broken invariant ends the command, with its text.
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
