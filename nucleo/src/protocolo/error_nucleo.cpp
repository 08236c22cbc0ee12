#include "protocolo/error_nucleo.hpp"

#include <cstring>

#include "protocolo/depurar.hpp"

namespace nucleo {

namespace {

std::string texto_de_red(TipoRed tipo, int codigo) {
  switch (tipo) {
    case TipoRed::TiempoAgotado: return "se agotó el tiempo de espera";
    case TipoRed::FinInesperado: return "la conexión terminó antes de tiempo";
    case TipoRed::EscrituraCero: return "no se pudo escribir en la conexión";
    case TipoRed::Sistema: break;
  }
  return std::strerror(codigo);
}

}  // namespace

ErrorNucleo ErrorNucleo::de_red(int errno_) {
  if (errno_ == EAGAIN || errno_ == EWOULDBLOCK || errno_ == ETIMEDOUT) return de_red(TipoRed::TiempoAgotado);
  ErrorNucleo e{TipoError::Red, texto_de_red(TipoRed::Sistema, errno_), TipoRed::Sistema, errno_};
  return e;
}
ErrorNucleo ErrorNucleo::de_red(TipoRed tipo) {
  int codigo = tipo == TipoRed::TiempoAgotado ? ETIMEDOUT : 0;
  return {TipoError::Red, texto_de_red(tipo, codigo), tipo, codigo};
}
ErrorNucleo ErrorNucleo::protocolo(std::string t) { return {TipoError::Protocolo, std::move(t)}; }
ErrorNucleo ErrorNucleo::rechazado(std::string t, TipoRechazo r) {
  return {TipoError::Rechazado, std::move(t), TipoRed::Sistema, 0, r};
}
ErrorNucleo ErrorNucleo::cuenta(std::string t) { return {TipoError::Cuenta, std::move(t)}; }
ErrorNucleo ErrorNucleo::llave_distinta() { return {TipoError::LlaveDistinta, {}}; }
ErrorNucleo ErrorNucleo::captura(std::string t) { return {TipoError::Captura, std::move(t)}; }
ErrorNucleo ErrorNucleo::codificacion(std::string t) { return {TipoError::Codificacion, std::move(t)}; }
ErrorNucleo ErrorNucleo::control(std::string t) { return {TipoError::Control, std::move(t)}; }

std::string mostrar_error_nucleo(const ErrorNucleo& e) {
  switch (e.tipo) {
    case TipoError::Red: return "error de red: " + e.texto;
    case TipoError::Protocolo: return "mensaje inválido: " + e.texto;
    case TipoError::Rechazado:
    case TipoError::Cuenta: return e.texto;
    case TipoError::LlaveDistinta: return "el mensaje no se pudo abrir con la llave de la sesión";
    case TipoError::Captura: return "no se pudo capturar la pantalla: " + e.texto;
    case TipoError::Codificacion: return "no se pudo comprimir la pantalla: " + e.texto;
    case TipoError::Control: return "no se pudo controlar este equipo: " + e.texto;
  }
  return e.texto;
}

std::string depurar_error_nucleo(const ErrorNucleo& e) {
  const char* nombre = "";
  switch (e.tipo) {
    case TipoError::Red: nombre = "Red"; break;
    case TipoError::Protocolo: nombre = "Protocolo"; break;
    case TipoError::Rechazado: nombre = "Rechazado"; break;
    case TipoError::Cuenta: nombre = "Cuenta"; break;
    case TipoError::LlaveDistinta: return "LlaveDistinta";
    case TipoError::Captura: nombre = "Captura"; break;
    case TipoError::Codificacion: nombre = "Codificacion"; break;
    case TipoError::Control: nombre = "Control"; break;
  }
  return std::string(nombre) + "(" + texto_citado(e.texto) + ")";
}

}  // namespace nucleo
