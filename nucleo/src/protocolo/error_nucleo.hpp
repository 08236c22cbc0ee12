#pragma once
// The session core's one error record. Texts shown to the user live in
// error_nucleo.cpp, one table beside the kinds.
#include <string>

#include <tl/expected.hpp>

namespace nucleo {

enum class TipoError {
  Red,
  Protocolo,
  Rechazado,
  Cuenta,
  LlaveDistinta,
  Captura,
  Codificacion,
  Control,
};

// What went wrong on the stream, so callers can pick a sentence by kind
// without parsing system texts.
enum class TipoRed {
  Sistema,        // errno in `codigo`
  TiempoAgotado,  // a read or a deadline ran out
  FinInesperado,  // the stream ended in the middle of something
  EscrituraCero,  // send() reported 0 bytes
};

// Which refusal a Rechazado is, where a caller acts on it rather than shows it.
enum class TipoRechazo {
  Otro,
  // The host's answer to a greeting that did not open with the password's
  // keys: that password is wrong (not locked out, not refused before the keys).
  ClaveEquivocada,
};

struct ErrorNucleo {
  TipoError tipo = TipoError::Protocolo;
  std::string texto;  // the payload text; for Red, the system error's text
  TipoRed red = TipoRed::Sistema;
  int codigo = 0;  // errno for Red/Sistema
  TipoRechazo rechazo = TipoRechazo::Otro;  // for Rechazado

  static ErrorNucleo de_red(int errno_);
  static ErrorNucleo de_red(TipoRed tipo);
  static ErrorNucleo protocolo(std::string texto);
  static ErrorNucleo rechazado(std::string texto, TipoRechazo rechazo = TipoRechazo::Otro);
  static ErrorNucleo cuenta(std::string texto);
  static ErrorNucleo llave_distinta();
  static ErrorNucleo captura(std::string texto);
  static ErrorNucleo codificacion(std::string texto);
  static ErrorNucleo control(std::string texto);

  bool operator==(const ErrorNucleo&) const = default;
};

template <class T>
using Resultado = tl::expected<T, ErrorNucleo>;
using Fallo = tl::unexpected<ErrorNucleo>;

std::string mostrar_error_nucleo(const ErrorNucleo& error);
std::string depurar_error_nucleo(const ErrorNucleo& error);

}  // namespace nucleo
