#include "protocolo/depurar.hpp"

#include <charconv>
#include <cstdio>

namespace nucleo {

namespace {

constexpr std::size_t CORTE = 64;
constexpr const char* ELIPSIS = "…";

// Cuts at a character boundary so the cut text stays valid UTF-8.
std::string_view primeros(std::string_view t, std::size_t n) {
  if (t.size() <= n) return t;
  while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
  return t.substr(0, n);
}

std::string citado(std::string_view t, bool corto) {
  bool cortado = corto && t.size() > CORTE;
  std::string_view vista = cortado ? primeros(t, CORTE) : t;
  std::string s = "\"";
  for (char ch : vista) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': s += "\\\""; break;
      case '\\': s += "\\\\"; break;
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      case '\0': s += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char b[12];
          std::snprintf(b, sizeof b, "\\u{%x}", c);
          s += b;
        } else {
          s += ch;
        }
    }
  }
  if (cortado) s += ELIPSIS;
  return s + "\"";
}

std::string lista_bytes(const Bytes& b, bool corto) {
  bool cortado = corto && b.size() > CORTE;
  std::size_t n = cortado ? CORTE : b.size();
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += std::to_string(b[i]);
  }
  if (cortado) s += std::string(", ") + ELIPSIS;
  return s + "]";
}

std::string flotante(float v) {
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, v);
  std::string s(b, r.ptr);
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

const char* si_no(bool v) { return v ? "true" : "false"; }

std::string entradas(const std::vector<Entrada>& lista, bool corto) {
  bool cortado = corto && lista.size() > CORTE;
  std::size_t n = cortado ? CORTE : lista.size();
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    const auto& e = lista[i];
    if (i) s += ", ";
    s += "Entrada { nombre: " + citado(e.nombre, corto) + ", carpeta: " + si_no(e.carpeta) +
         ", tamano: " + std::to_string(e.tamano) + " }";
  }
  if (cortado) s += std::string(", ") + ELIPSIS;
  return s + "]";
}

struct Depurador {
  bool corto;
  std::string t(std::string_view s) const { return citado(s, corto); }
  std::string b(const Bytes& v) const { return lista_bytes(v, corto); }
  static std::string n(std::uint64_t v) { return std::to_string(v); }

  std::string operator()(const msg::Apreton& m) const {
    return "Apreton { version: " + n(m.version) + ", parte: " + b(m.parte) + " }";
  }
  std::string operator()(const msg::Hola& m) const {
    return "Hola { nombre: " + t(m.nombre) + ", codecs: " + n(m.codecs) + ", sistema: " + n(m.sistema) +
           ", capacidades: " + n(m.capacidades) + " }";
  }
  std::string operator()(const msg::Bienvenida& m) const {
    return "Bienvenida { nombre: " + t(m.nombre) + ", ancho: " + n(m.ancho) + ", alto: " + n(m.alto) +
           ", codec: " + n(m.codec) + ", capacidades: " + n(m.capacidades) + " }";
  }
  std::string operator()(const msg::Rechazo& m) const { return "Rechazo { motivo: " + t(m.motivo) + " }"; }
  std::string operator()(const msg::Cuadro& m) const { return "Cuadro { jpeg: " + b(m.jpeg) + " }"; }
  std::string operator()(const msg::Video& m) const {
    return std::string("Video { clave: ") + si_no(m.clave) + ", datos: " + b(m.datos) + " }";
  }
  std::string operator()(const msg::PedirClave&) const { return "PedirClave"; }
  std::string operator()(const msg::Listo&) const { return "Listo"; }
  std::string operator()(const msg::Raton& m) const {
    return "Raton { x: " + flotante(m.x) + ", y: " + flotante(m.y) + " }";
  }
  std::string operator()(const msg::Boton& m) const {
    return "Boton { boton: " + depurar_boton(m.boton) + ", presionado: " + si_no(m.presionado) + " }";
  }
  std::string operator()(const msg::Rueda& m) const {
    return "Rueda { dx: " + std::to_string(m.dx) + ", dy: " + std::to_string(m.dy) + " }";
  }
  std::string operator()(const msg::Tecla& m) const {
    return "Tecla { codigo: " + t(m.codigo) + ", presionado: " + si_no(m.presionado) + " }";
  }
  std::string operator()(const msg::Adios&) const { return "Adios"; }
  std::string operator()(const msg::Archivo& m) const {
    return "Archivo { id: " + n(m.id) + ", nombre: " + t(m.nombre) + ", tamano: " + n(m.tamano) + " }";
  }
  std::string operator()(const msg::Trozo& m) const {
    return "Trozo { id: " + n(m.id) + ", datos: " + b(m.datos) + " }";
  }
  std::string operator()(const msg::TrozoListo& m) const { return "TrozoListo { id: " + n(m.id) + " }"; }
  std::string operator()(const msg::ArchivoFin& m) const {
    return "ArchivoFin { id: " + n(m.id) + ", error: " + t(m.error) + " }";
  }
  std::string operator()(const msg::PedirCarpeta& m) const { return "PedirCarpeta { ruta: " + t(m.ruta) + " }"; }
  std::string operator()(const msg::Carpeta& m) const {
    return "Carpeta { ruta: " + t(m.ruta) + ", padre: " + t(m.padre) + ", entradas: " + entradas(m.entradas, corto) +
           ", error: " + t(m.error) + " }";
  }
  std::string operator()(const msg::PedirArchivo& m) const {
    return "PedirArchivo { id: " + n(m.id) + ", ruta: " + t(m.ruta) + " }";
  }
  std::string operator()(const msg::Bloqueo& m) const {
    return "Bloqueo { motivo: " + depurar_motivo(m.motivo) + " }";
  }
  std::string operator()(const msg::CtrlAltSupr&) const { return "CtrlAltSupr"; }
  std::string operator()(const msg::Portapapeles& m) const {
    return "Portapapeles { texto: " + t(m.texto) + " }";
  }
};

}  // namespace

std::string depurar_mensaje(const Mensaje& m) { return std::visit(Depurador{false}, m); }
std::string depurar_mensaje_corto(const Mensaje& m) { return std::visit(Depurador{true}, m); }

std::string depurar_boton(BotonRaton b) {
  switch (b) {
    case BotonRaton::Izquierdo: return "Izquierdo";
    case BotonRaton::Medio: return "Medio";
    case BotonRaton::Derecho: return "Derecho";
  }
  return std::to_string(static_cast<int>(b));
}

std::string depurar_motivo(MotivoBloqueo m) {
  switch (m) {
    case MotivoBloqueo::Ninguno: return "Ninguno";
    case MotivoBloqueo::Administrador: return "Administrador";
    case MotivoBloqueo::Protegida: return "Protegida";
  }
  return std::to_string(static_cast<int>(m));
}

std::string depurar_entradas(const std::vector<Entrada>& lista) { return entradas(lista, false); }
std::string texto_citado(std::string_view texto) { return citado(texto, false); }

}  // namespace nucleo
