#include <bit>

#include "protocolo/codec.hpp"
#include "texto/utf8.hpp"

namespace nucleo {

namespace {

constexpr const char* CORTADO = "mensaje cortado";
constexpr const char* NO_UTF8 = "texto que no es UTF-8";

Fallo fallo(std::string texto) { return Fallo(ErrorNucleo::protocolo(std::move(texto))); }

}  // namespace

bool es_utf8(std::span<const std::uint8_t> b) {
  return es_utf8_valido({reinterpret_cast<const char*>(b.data()), b.size()});
}

Resultado<std::span<const std::uint8_t>> Cursor::tomar_bytes(std::size_t n) {
  if (resto_.size() < n) return fallo(CORTADO);
  auto parte = resto_.first(n);
  resto_ = resto_.subspan(n);
  return parte;
}

namespace {
template <class T>
Resultado<T> leer_entero(Cursor& c) {
  auto b = c.tomar_bytes(sizeof(T));
  if (!b) return Fallo(b.error());
  std::uint64_t v = 0;
  for (auto x : *b) v = (v << 8) | x;
  return static_cast<T>(v);
}
}  // namespace

Resultado<std::uint8_t> Cursor::leer_u8() { return leer_entero<std::uint8_t>(*this); }
Resultado<std::uint16_t> Cursor::leer_u16() { return leer_entero<std::uint16_t>(*this); }
Resultado<std::uint32_t> Cursor::leer_u32() { return leer_entero<std::uint32_t>(*this); }
Resultado<std::uint64_t> Cursor::leer_u64() { return leer_entero<std::uint64_t>(*this); }

Resultado<Bytes> Cursor::leer_bytes() {
  auto largo = leer_u16();
  if (!largo) return Fallo(largo.error());
  auto b = tomar_bytes(*largo);
  if (!b) return Fallo(b.error());
  return Bytes(b->begin(), b->end());
}

Resultado<std::string> Cursor::leer_texto() {
  auto largo = leer_u16();
  if (!largo) return Fallo(largo.error());
  auto b = tomar_bytes(*largo);
  if (!b) return Fallo(b.error());
  if (!es_utf8(*b)) return fallo(NO_UTF8);
  return std::string(b->begin(), b->end());
}

namespace {

// Unwraps one field read or returns its error from the enclosing function.
#define CAMPO(destino, lectura)              \
  do {                                       \
    auto r_ = (lectura);                     \
    if (!r_) return Fallo(std::move(r_.error())); \
    destino = std::move(*r_);                \
  } while (0)

// Where a payload kind's data comes from: the data handed over apart, the
// received buffer itself (the leading bytes are removed in place), or a copy
// out of a body that stays where it is.
struct Resto {
  Bytes* aparte = nullptr;
  Bytes* propio = nullptr;
  Bytes tomar(std::span<const std::uint8_t> cuerpo, std::size_t inicio) const {
    if (aparte) return std::move(*aparte);
    if (propio) {
      propio->erase(propio->begin(), propio->begin() + static_cast<std::ptrdiff_t>(inicio));
      return std::move(*propio);
    }
    return Bytes(cuerpo.begin() + static_cast<std::ptrdiff_t>(inicio), cuerpo.end());
  }
};

Resultado<std::vector<Entrada>> reservar_entradas(std::uint16_t cuantas, std::size_t quedan) {
  std::vector<Entrada> entradas;
  // A count the body cannot hold must not reserve memory on the peer's word.
  entradas.reserve(std::min<std::size_t>(cuantas, quedan / ENTRADA_MINIMA));
  return entradas;
}

Resultado<Mensaje> decodificar_campos(std::uint8_t etiqueta, std::span<const std::uint8_t> cuerpo, Resto resto) {
  Cursor c(cuerpo.subspan(1));
  switch (etiqueta) {
    case msg::ETQ_HOLA: {
      msg::Hola m;
      CAMPO(m.nombre, c.leer_texto());
      CAMPO(m.codecs, c.leer_u8());
      if (!c.vacio()) CAMPO(m.sistema, c.leer_u8());
      if (!c.vacio()) CAMPO(m.capacidades, c.leer_u8());
      return m;
    }
    case msg::ETQ_BIENVENIDA: {
      msg::Bienvenida m;
      CAMPO(m.nombre, c.leer_texto());
      CAMPO(m.ancho, c.leer_u32());
      CAMPO(m.alto, c.leer_u32());
      CAMPO(m.codec, c.leer_u8());
      if (!c.vacio()) CAMPO(m.capacidades, c.leer_u8());
      return m;
    }
    case msg::ETQ_RECHAZO: {
      msg::Rechazo m;
      CAMPO(m.motivo, c.leer_texto());
      return m;
    }
    case msg::ETQ_CUADRO: return msg::Cuadro{resto.tomar(cuerpo, 1)};
    case msg::ETQ_RATON: {
      std::uint32_t x, y;
      CAMPO(x, c.leer_u32());
      CAMPO(y, c.leer_u32());
      return msg::Raton{std::bit_cast<float>(x), std::bit_cast<float>(y)};
    }
    case msg::ETQ_BOTON: {
      std::uint8_t b, p;
      CAMPO(b, c.leer_u8());
      if (b > 2) return fallo("botón desconocido: " + std::to_string(b));
      CAMPO(p, c.leer_u8());
      return msg::Boton{static_cast<BotonRaton>(b), p != 0};
    }
    case msg::ETQ_RUEDA: {
      std::uint16_t dx, dy;
      CAMPO(dx, c.leer_u16());
      CAMPO(dy, c.leer_u16());
      return msg::Rueda{static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy)};
    }
    case msg::ETQ_TECLA: {
      msg::Tecla m;
      std::uint8_t p;
      CAMPO(m.codigo, c.leer_texto());
      CAMPO(p, c.leer_u8());
      m.presionado = p != 0;
      return m;
    }
    case msg::ETQ_ADIOS: return msg::Adios{};
    case msg::ETQ_APRETON: {
      msg::Apreton m;
      CAMPO(m.version, c.leer_u16());
      CAMPO(m.parte, c.leer_bytes());
      return m;
    }
    case msg::ETQ_LISTO: return msg::Listo{};
    case msg::ETQ_VIDEO: {
      std::uint8_t clave;
      CAMPO(clave, c.leer_u8());
      return msg::Video{clave != 0, resto.tomar(cuerpo, 2)};
    }
    case msg::ETQ_PEDIR_CLAVE: return msg::PedirClave{};
    case msg::ETQ_ARCHIVO: {
      msg::Archivo m;
      CAMPO(m.id, c.leer_u32());
      CAMPO(m.nombre, c.leer_texto());
      CAMPO(m.tamano, c.leer_u64());
      return m;
    }
    case msg::ETQ_TROZO: {
      std::uint32_t id;
      CAMPO(id, c.leer_u32());
      return msg::Trozo{id, resto.tomar(cuerpo, CABECERA_TROZO)};
    }
    case msg::ETQ_TROZO_LISTO: {
      msg::TrozoListo m;
      CAMPO(m.id, c.leer_u32());
      return m;
    }
    case msg::ETQ_ARCHIVO_FIN: {
      msg::ArchivoFin m;
      CAMPO(m.id, c.leer_u32());
      CAMPO(m.error, c.leer_texto());
      return m;
    }
    case msg::ETQ_PEDIR_CARPETA: {
      msg::PedirCarpeta m;
      CAMPO(m.ruta, c.leer_texto());
      return m;
    }
    case msg::ETQ_CARPETA: {
      msg::Carpeta m;
      std::uint16_t cuantas;
      CAMPO(m.ruta, c.leer_texto());
      CAMPO(m.padre, c.leer_texto());
      CAMPO(m.error, c.leer_texto());
      CAMPO(cuantas, c.leer_u16());
      CAMPO(m.entradas, reservar_entradas(cuantas, c.quedan()));
      for (std::uint16_t i = 0; i < cuantas; ++i) {
        Entrada e;
        std::uint8_t carpeta;
        CAMPO(e.nombre, c.leer_texto());
        CAMPO(carpeta, c.leer_u8());
        CAMPO(e.tamano, c.leer_u64());
        e.carpeta = carpeta != 0;
        m.entradas.push_back(std::move(e));
      }
      return m;
    }
    case msg::ETQ_PEDIR_ARCHIVO: {
      msg::PedirArchivo m;
      CAMPO(m.id, c.leer_u32());
      CAMPO(m.ruta, c.leer_texto());
      return m;
    }
    case msg::ETQ_BLOQUEO: {
      std::uint8_t motivo;
      CAMPO(motivo, c.leer_u8());
      MotivoBloqueo valor = motivo == 1   ? MotivoBloqueo::Administrador
                            : motivo == 2 ? MotivoBloqueo::Protegida
                                          : MotivoBloqueo::Ninguno;
      return msg::Bloqueo{valor};
    }
    case msg::ETQ_CTRL_ALT_SUPR: return msg::CtrlAltSupr{};
    case msg::ETQ_PORTAPAPELES: {
      auto texto = cuerpo.subspan(1);
      if (!es_utf8(texto)) return fallo(NO_UTF8);
      return msg::Portapapeles{std::string(texto.begin(), texto.end())};
    }
    default: break;
  }
  return fallo("tipo desconocido: " + std::to_string(etiqueta));
}
#undef CAMPO

}  // namespace

Resultado<Mensaje> decodificar_mensaje(Bytes cuerpo) {
  if (cuerpo.empty()) return fallo("mensaje vacío");
  return decodificar_campos(cuerpo[0], cuerpo, Resto{nullptr, &cuerpo});
}

Resultado<Mensaje> decodificar_mensaje(std::span<const std::uint8_t> cuerpo) {
  if (cuerpo.empty()) return fallo("mensaje vacío");
  return decodificar_campos(cuerpo[0], cuerpo, Resto{});
}

std::size_t cabeza_de_carga(std::uint8_t etiqueta) {
  switch (etiqueta) {
    case msg::ETQ_CUADRO: return 1;
    case msg::ETQ_VIDEO: return 2;
    case msg::ETQ_TROZO: return CABECERA_TROZO;
    default: return 0;
  }
}

Resultado<Mensaje> decodificar_mensaje(std::span<const std::uint8_t> cabeza, Bytes datos) {
  if (cabeza.empty() || cabeza.size() != cabeza_de_carga(cabeza[0])) return fallo("mensaje vacío");
  return decodificar_campos(cabeza[0], cabeza, Resto{&datos, nullptr});
}

}  // namespace nucleo
