#include "cliente/peticiones.hpp"

#include "texto/hex.hpp"

namespace encuentro {

namespace {

FalloEncuentro campo_invalido() { return FalloEncuentro(ErrorEncuentro::fallo_red(TipoFalloRed::EntradaInvalida)); }

bool empieza(std::string_view t, std::string_view p) { return t.substr(0, p.size()) == p; }

}  // namespace

std::optional<std::uint64_t> leer_numero(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool es_campo(std::string_view campo) {
  if (campo.empty()) return false;
  for (char c : campo) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

ResultadoEncuentro<std::string> linea_de_peticion(std::string_view peticion) {
  if (peticion.find_first_of("\r\n") != std::string_view::npos) return campo_invalido();
  std::string linea;
  linea.reserve(kEtiqueta.size() + 1 + peticion.size());
  linea.append(kEtiqueta).append(" ").append(peticion);
  return linea;
}

ResultadoEncuentro<std::string> peticion_registrar(const Identidad& identidad, std::optional<std::string_view> pase) {
  if (pase && !es_campo(*pase)) return campo_invalido();
  std::string texto = "REGISTRAR " + std::to_string(identidad.id) + " " + nucleo::codificar_hex(identidad.ficha);
  if (pase) texto.append(" ").append(*pase);
  return texto;
}

std::string lista_de_ids(const std::vector<std::uint64_t>& ids) {
  std::string texto;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) texto.push_back(',');
    texto += std::to_string(ids[i]);
  }
  return texto;
}

ResultadoEncuentro<std::string> peticion_llamar(std::uint64_t id, std::optional<std::string_view> pase,
                                                ModoLlamada modo, std::string_view permiso) {
  // Both come from the account service: one that is not a single token is
  // its bad reply, not a network fault.
  if (pase && !es_campo(*pase)) return FalloEncuentro(ErrorEncuentro::respuesta_invalida(kPaseInvalido));
  if (modo == ModoLlamada::DesatendidaConPermiso && !es_campo(permiso))
    return FalloEncuentro(ErrorEncuentro::respuesta_invalida(kPermisoInvalido));
  std::string texto = "LLAMAR " + std::to_string(id) + " ";
  texto.append(pase ? *pase : "-");
  if (modo != ModoLlamada::Atendida) texto.append(" desatendido");
  if (modo == ModoLlamada::DesatendidaConPermiso) texto.append(" ").append(permiso);
  return texto;
}

std::string peticion_atender(std::uint64_t numero) { return "ATENDER " + std::to_string(numero); }

ResultadoEncuentro<void> clasificar_respuesta(std::string_view respuesta, std::string_view clave) {
  if (respuesta == clave || (empieza(respuesta, clave) && respuesta.size() > clave.size() && respuesta[clave.size()] == ' ')) {
    return {};
  }
  if (empieza(respuesta, "CUENTA ")) return FalloEncuentro(ErrorEncuentro::texto_cuenta(std::string(respuesta.substr(7))));
  if (empieza(respuesta, "ERROR ")) return FalloEncuentro(ErrorEncuentro::texto_servidor(std::string(respuesta.substr(6))));
  return FalloEncuentro(ErrorEncuentro::respuesta_invalida(std::string(respuesta)));
}

std::vector<std::uint64_t> leer_en_linea(std::string_view respuesta) {
  std::vector<std::uint64_t> ids;
  if (respuesta.size() <= kRespuestaEnLinea.size() + 1 || !empieza(respuesta, "EN-LINEA ")) return ids;
  std::string_view lista = respuesta.substr(kRespuestaEnLinea.size() + 1);
  for (std::size_t inicio = 0;;) {
    auto coma = lista.find(',', inicio);
    if (auto id = leer_numero(lista.substr(inicio, coma - inicio))) ids.push_back(*id);
    if (coma == std::string_view::npos) break;
    inicio = coma + 1;
  }
  return ids;
}

}  // namespace encuentro
