#pragma once
// Body encoding and decoding of a Mensaje.
#include <span>

#include "protocolo/error_nucleo.hpp"
#include "protocolo/mensaje.hpp"

namespace nucleo {

// A Trozo's body before its data: the tag byte and the u32 file id.
inline constexpr std::size_t CABECERA_TROZO = 1 + 4;
// The smallest listing entry: an empty name (its u16 length), the folder
// byte and the u64 size.
inline constexpr std::size_t ENTRADA_MINIMA = 2 + 1 + 8;

// Room left before the body in the same allocation, so the channel can put
// its frame header there.
struct Hueco {
  std::size_t delante = 0;
  Bytes* reutilizar = nullptr;  // a buffer whose memory the body may take over
  // When set, a payload-carrying kind leaves its trailing data out of the
  // encoded body and points here at it: the channel then seals or sends it
  // from where the message holds it instead of copying it first.
  std::span<const std::uint8_t>* aparte = nullptr;
};

// Fails only on the two programming limits (a field over 65535 bytes, a
// listing over 65535 entries); no length is ever truncated.
Resultado<Bytes> codificar_mensaje(const Mensaje& mensaje, Hueco hueco = {});

// Takes the body buffer; payload-carrying kinds keep it instead of copying.
Resultado<Mensaje> decodificar_mensaje(Bytes cuerpo);
// A body that stays where it is (a reader's buffer): payload-carrying kinds
// copy their data out of it.
Resultado<Mensaje> decodificar_mensaje(std::span<const std::uint8_t> cuerpo);

// How many bytes of a payload-carrying kind's body come before its trailing
// data (the tag byte included); 0 for the other kinds.
std::size_t cabeza_de_carga(std::uint8_t etiqueta);
// A payload-carrying body given in two parts: the bytes before its data
// (cabeza_de_carga of its tag) and the data itself, taken as it is.
Resultado<Mensaje> decodificar_mensaje(std::span<const std::uint8_t> cabeza, Bytes datos);

std::uint8_t etiqueta_de(const Mensaje& mensaje);

ErrorNucleo error_version_distinta();

// Field readers over a cursor that each read shortens.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> resto) : resto_(resto) {}
  Resultado<std::span<const std::uint8_t>> tomar_bytes(std::size_t n);
  Resultado<std::uint8_t> leer_u8();
  Resultado<std::uint16_t> leer_u16();
  Resultado<std::uint32_t> leer_u32();
  Resultado<std::uint64_t> leer_u64();
  Resultado<Bytes> leer_bytes();
  Resultado<std::string> leer_texto();
  bool vacio() const { return resto_.empty(); }
  std::size_t quedan() const { return resto_.size(); }

 private:
  std::span<const std::uint8_t> resto_;
};

// Well-formed UTF-8, by the one rule of texto/utf8, over received bytes.
bool es_utf8(std::span<const std::uint8_t> bytes);

}  // namespace nucleo
