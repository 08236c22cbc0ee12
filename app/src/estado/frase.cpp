#include "estado/frase.hpp"

#include <cerrno>

#include "protocolo/mensaje.hpp"

namespace app {

namespace {

constexpr const char* kRehusado = "Ese equipo no está compartiendo, o su firewall no deja entrar.";
constexpr const char* kCortado = "El otro equipo cortó la conexión.";
constexpr const char* kNoResponde = "Ese equipo no responde. Revisa la dirección y que estén en la misma red.";

const char* frase_de_red(const nucleo::ErrorNucleo& e) {
  switch (e.red) {
    case nucleo::TipoRed::TiempoAgotado: return kNoResponde;
    case nucleo::TipoRed::FinInesperado: return kCortado;
    case nucleo::TipoRed::EscrituraCero: return nullptr;
    case nucleo::TipoRed::Sistema: break;
  }
  switch (e.codigo) {
    case ECONNREFUSED: return kRehusado;
    case ECONNRESET: return kCortado;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ETIMEDOUT: return kNoResponde;
    default: return nullptr;
  }
}

}  // namespace

std::string frase_de_error(nucleo::ErrorNucleo error) {
  if (error.tipo == nucleo::TipoError::Red) {
    if (error.red == nucleo::TipoRed::Sistema && error.codigo == EADDRINUSE) {
      // Names the port the program always uses, whichever one failed.
      return "Otro programa está usando el puerto " + std::to_string(nucleo::PUERTO_RED_LOCAL) +
             ". Ciérralo y vuelve a intentar.";
    }
    if (const char* frase = frase_de_red(error)) return frase;
  }
  return nucleo::mostrar_error_nucleo(error);
}

}  // namespace app
