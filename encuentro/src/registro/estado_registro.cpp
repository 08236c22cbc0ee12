#include "registro/estado_registro.hpp"

namespace encuentro {

nucleo::suceso::Servidor suceso_de_registro(const EstadoRegistro& estado) {
  using T = EstadoRegistro::Tipo;
  using E = nucleo::EstadoEnlace;
  switch (estado.tipo) {
    case T::Conectando: return {E::Conectando, {}};
    case T::EnLinea: return {E::EnLinea, {}};
    case T::SinConexion: return {E::SinConexion, estado.texto};
    case T::Rechazado: return {E::Rechazado, estado.texto};
  }
  return {};
}

void publicar_estado_registro(AvisoRegistro& aviso, EstadoRegistro estado) {
  if (aviso.ultimo && *aviso.ultimo == estado) return;
  aviso.ultimo = estado;
  if (aviso.aviso) aviso.aviso(estado);
}

}  // namespace encuentro
