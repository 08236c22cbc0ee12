#include "servicio/desatendido.hpp"

#include "anfitrion/equipo.hpp"
#include "anfitrion/boleto.hpp"
#include "texto/utf8.hpp"
#include "cuenta/lectores.hpp"
#include "cuenta/peticiones.hpp"
#include "texto/espacios.hpp"

namespace app {

namespace {

using Json = nlohmann::json;

tl::unexpected<std::string> falla(std::string_view frase) { return tl::unexpected(std::string(frase)); }

}  // namespace

RespuestaEquipo activar_desatendido(Aplicacion& app, Estado& estado, std::string_view clave) {
  std::lock_guard modos(estado.cerrojo_modos);
  if (nucleo::decodificar_utf8(clave).size() < LARGO_MINIMO_CLAVE) return falla(kClaveCorta);
  auto base = base_cuentas(estado);
  if (!base) return falla(kSinCuentas);
  auto credencial = app.llavero->leer(*base);
  if (!credencial) return falla(kSinSesionCuenta);
  Json cuerpo = {{"anfitrion", estado.identidad.id}, {"nombre", nucleo::nombre_equipo()}};
  if (auto r = enviar_json_cuenta(*app.transporte, *base + "/desatendido", credencial, cuerpo); !r)
    return falla(frase_de_error_cuenta(r.error()));
  if (auto r = app.llavero->guardar(kClaveDesatendido, clave); !r) return falla(r.error());
  estado.desatendido.poner(true);
  guardar_ajustes(estado);
  estado.pase_cuenta.poner(std::nullopt);
  if (app.inicio_al_entrar) app.inicio_al_entrar->activar(true);
  if (auto r = reiniciar_servicio(app, estado); !r) return falla(r.error());
  return estado_equipo(estado);
}

RespuestaEquipo desactivar_desatendido(Aplicacion& app, Estado& estado) {
  std::lock_guard modos(estado.cerrojo_modos);
  if (auto r = apagar_desatendido(app, estado); !r) return falla(r.error());
  return estado_equipo(estado);
}

RespuestaEquipo inscribir(Aplicacion& app, Estado& estado, std::string_view codigo) {
  std::lock_guard modos(estado.cerrojo_modos);
  if (estado.desatendido.copia()) return falla(kYaDesatendido);
  auto base = base_cuentas(estado);
  if (!base) return falla(kSinCuentas);
  Json cuerpo = {{"codigo", std::string(nucleo::recortar_espacios(codigo))},
                 {"anfitrion", estado.identidad.id},
                 {"nombre", nucleo::nombre_equipo()},
                 {"sistema", "linux"}};
  auto r = enviar_json_cuenta(*app.transporte, *base + "/inscribir", std::nullopt, cuerpo);
  if (!r) return falla(frase_de_error_cuenta(r.error()));
  auto credencial = texto_json(*r, "credencial");
  auto secreto = texto_json(*r, "secreto");
  std::optional<Empresa> empresa;
  if (auto i = r->find("empresa"); i != r->end()) empresa = leer_empresa_json(*i);
  // A secret too short to key permits would leave a machine its company
  // cannot reach: refuse it before anything is stored.
  std::optional<nucleo::Bytes> llave;
  if (secreto) llave = nucleo::leer_hex_boleto(nucleo::recortar_espacios(*secreto));
  const bool sirve = llave && llave->size() >= nucleo::LARGO_MINIMO_LLAVE_BOLETO;
  if (llave) sodium_memzero(llave->data(), llave->size());
  Secreto guardar_credencial(credencial.value_or(""));
  Secreto guardar_secreto(secreto.value_or(""));
  if (credencial) nucleo::borrar_texto(*credencial);
  if (secreto) nucleo::borrar_texto(*secreto);
  if (!credencial || !secreto || !empresa || !sirve) return falla(frase_de_error_cuenta({TipoErrorCuenta::Inalcanzable, {}}));
  {
    std::lock_guard candado(estado.cerrojo_credencial);
    if (auto g = app.llavero->guardar(clave_equipo(*base), guardar_credencial.texto()); !g) return falla(g.error());
    if (auto g = app.llavero->guardar(clave_secreto(*base), guardar_secreto.texto()); !g) return falla(g.error());
  }
  estado.empresa.poner(std::move(empresa));
  estado.desatendido.poner(true);
  estado.pase_equipo.poner(std::nullopt);
  guardar_ajustes(estado);
  if (app.inicio_al_entrar) app.inicio_al_entrar->activar(true);
  if (auto g = reiniciar_servicio(app, estado); !g) return falla(g.error());
  return estado_equipo(estado);
}

}  // namespace app
