#include <bit>
#include <cstring>

#include "protocolo/codec.hpp"

namespace nucleo {

namespace {

constexpr const char* CAMPO_GRANDE = "más de 64 KB en un campo del protocolo";
constexpr const char* MUCHAS_ENTRADAS = "más de 65535 entradas en una carpeta";

class Cuerpo {
 public:
  Cuerpo(std::uint8_t etiqueta, std::size_t reserva, Hueco hueco) : bytes_(std::move(*hueco.reutilizar)), aparte_(hueco.aparte) {
    bytes_.clear();
    bytes_.reserve(hueco.delante + reserva);
    bytes_.resize(hueco.delante);
    bytes_.push_back(etiqueta);
  }
  // A payload kind's trailing data: left out and pointed at when the caller
  // asked for that, copied in otherwise.
  void datos(std::span<const std::uint8_t> b) {
    if (aparte_)
      *aparte_ = b;
    else
      resto(b);
  }
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) { entero(v, 2); }
  void u32(std::uint32_t v) { entero(v, 4); }
  void u64(std::uint64_t v) { entero(v, 8); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void resto(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void resto(std::string_view t) { bytes_.insert(bytes_.end(), t.begin(), t.end()); }

  // Length-prefixed field; a field that does not fit its u16 prefix is a
  // programming error reported as a value, never silently truncated.
  bool campo(std::span<const std::uint8_t> b) {
    if (b.size() > MAX_CAMPO) return false;
    u16(static_cast<std::uint16_t>(b.size()));
    resto(b);
    return true;
  }
  bool campo(std::string_view t) {
    return campo(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  }
  Bytes tomar() { return std::move(bytes_); }

 private:
  void entero(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Bytes bytes_;
  std::span<const std::uint8_t>* aparte_;
};

constexpr std::size_t RESERVA_COMUN = 64;

Resultado<Bytes> listo(Cuerpo& c, bool bien = true) {
  if (!bien) return Fallo(ErrorNucleo::protocolo(CAMPO_GRANDE));
  return c.tomar();
}

struct Codificador {
  Hueco h;
  Resultado<Bytes> solo(std::uint8_t etiqueta) const {
    Cuerpo c(etiqueta, 1, h);
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::Apreton& m) const {
    Cuerpo c(msg::ETQ_APRETON, RESERVA_COMUN, h);
    c.u16(m.version);
    bool bien = c.campo(m.parte);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::Hola& m) const {
    Cuerpo c(msg::ETQ_HOLA, RESERVA_COMUN, h);
    bool bien = c.campo(m.nombre);
    c.u8(m.codecs);
    c.u8(m.sistema);
    c.u8(m.capacidades);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::Bienvenida& m) const {
    Cuerpo c(msg::ETQ_BIENVENIDA, RESERVA_COMUN, h);
    bool bien = c.campo(m.nombre);
    c.u32(m.ancho);
    c.u32(m.alto);
    c.u8(m.codec);
    c.u8(m.capacidades);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::Rechazo& m) const {
    Cuerpo c(msg::ETQ_RECHAZO, RESERVA_COMUN, h);
    bool bien = c.campo(m.motivo);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::Cuadro& m) const {
    Cuerpo c(msg::ETQ_CUADRO, (h.aparte ? 0 : m.jpeg.size()) + 1, h);
    c.datos(m.jpeg);
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::Video& m) const {
    Cuerpo c(msg::ETQ_VIDEO, (h.aparte ? 0 : m.datos.size()) + 2, h);
    c.u8(m.clave ? 1 : 0);
    c.datos(m.datos);
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::PedirClave&) const { return solo(msg::ETQ_PEDIR_CLAVE); }
  Resultado<Bytes> operator()(const msg::Listo&) const { return solo(msg::ETQ_LISTO); }
  Resultado<Bytes> operator()(const msg::Adios&) const { return solo(msg::ETQ_ADIOS); }
  Resultado<Bytes> operator()(const msg::CtrlAltSupr&) const { return solo(msg::ETQ_CTRL_ALT_SUPR); }
  Resultado<Bytes> operator()(const msg::Raton& m) const {
    Cuerpo c(msg::ETQ_RATON, RESERVA_COMUN, h);
    c.f32(m.x);
    c.f32(m.y);
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::Boton& m) const {
    Cuerpo c(msg::ETQ_BOTON, RESERVA_COMUN, h);
    c.u8(static_cast<std::uint8_t>(m.boton));
    c.u8(m.presionado ? 1 : 0);
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::Rueda& m) const {
    Cuerpo c(msg::ETQ_RUEDA, RESERVA_COMUN, h);
    c.u16(static_cast<std::uint16_t>(m.dx));
    c.u16(static_cast<std::uint16_t>(m.dy));
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::Tecla& m) const {
    Cuerpo c(msg::ETQ_TECLA, RESERVA_COMUN, h);
    bool bien = c.campo(m.codigo);
    c.u8(m.presionado ? 1 : 0);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::Archivo& m) const {
    Cuerpo c(msg::ETQ_ARCHIVO, RESERVA_COMUN, h);
    c.u32(m.id);
    bool bien = c.campo(m.nombre);
    c.u64(m.tamano);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::Trozo& m) const {
    Cuerpo c(msg::ETQ_TROZO, (h.aparte ? 0 : m.datos.size()) + CABECERA_TROZO, h);
    c.u32(m.id);
    c.datos(m.datos);
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::TrozoListo& m) const {
    Cuerpo c(msg::ETQ_TROZO_LISTO, RESERVA_COMUN, h);
    c.u32(m.id);
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::ArchivoFin& m) const {
    Cuerpo c(msg::ETQ_ARCHIVO_FIN, RESERVA_COMUN, h);
    c.u32(m.id);
    bool bien = c.campo(m.error);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::PedirCarpeta& m) const {
    Cuerpo c(msg::ETQ_PEDIR_CARPETA, RESERVA_COMUN, h);
    bool bien = c.campo(m.ruta);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::Carpeta& m) const {
    if (m.entradas.size() > MAX_ENTRADAS) return Fallo(ErrorNucleo::protocolo(MUCHAS_ENTRADAS));
    Cuerpo c(msg::ETQ_CARPETA, RESERVA_COMUN, h);
    bool bien = c.campo(m.ruta) && c.campo(m.padre) && c.campo(m.error);
    c.u16(static_cast<std::uint16_t>(m.entradas.size()));
    for (const auto& e : m.entradas) {
      bien = bien && c.campo(e.nombre);
      c.u8(e.carpeta ? 1 : 0);
      c.u64(e.tamano);
    }
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::PedirArchivo& m) const {
    Cuerpo c(msg::ETQ_PEDIR_ARCHIVO, RESERVA_COMUN, h);
    c.u32(m.id);
    bool bien = c.campo(m.ruta);
    return listo(c, bien);
  }
  Resultado<Bytes> operator()(const msg::Bloqueo& m) const {
    Cuerpo c(msg::ETQ_BLOQUEO, 2, h);
    c.u8(static_cast<std::uint8_t>(m.motivo));
    return c.tomar();
  }
  Resultado<Bytes> operator()(const msg::Portapapeles& m) const {
    Cuerpo c(msg::ETQ_PORTAPAPELES, m.texto.size() + 1, h);
    c.resto(m.texto);
    return c.tomar();
  }
};

}  // namespace

Resultado<Bytes> codificar_mensaje(const Mensaje& mensaje, Hueco hueco) {
  Bytes vacio;
  if (!hueco.reutilizar) hueco.reutilizar = &vacio;
  return std::visit(Codificador{hueco}, mensaje);
}

std::uint8_t etiqueta_de(const Mensaje& mensaje) {
  static constexpr std::uint8_t por_indice[] = {
      msg::ETQ_APRETON, msg::ETQ_HOLA,         msg::ETQ_BIENVENIDA,    msg::ETQ_RECHAZO,       msg::ETQ_CUADRO,
      msg::ETQ_VIDEO,   msg::ETQ_PEDIR_CLAVE,  msg::ETQ_LISTO,         msg::ETQ_RATON,         msg::ETQ_BOTON,
      msg::ETQ_RUEDA,   msg::ETQ_TECLA,        msg::ETQ_ADIOS,         msg::ETQ_ARCHIVO,       msg::ETQ_TROZO,
      msg::ETQ_TROZO_LISTO, msg::ETQ_ARCHIVO_FIN, msg::ETQ_PEDIR_CARPETA, msg::ETQ_CARPETA,   msg::ETQ_PEDIR_ARCHIVO,
      msg::ETQ_BLOQUEO, msg::ETQ_CTRL_ALT_SUPR, msg::ETQ_PORTAPAPELES};
  static_assert(std::size(por_indice) == std::variant_size_v<Mensaje>);
  return por_indice[mensaje.index()];
}

ErrorNucleo error_version_distinta() {
  return ErrorNucleo::rechazado("Los dos equipos tienen versiones distintas de Brelm Vurno: actualízalos.");
}

}  // namespace nucleo
