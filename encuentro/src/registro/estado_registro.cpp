#include "registro/estado_registro.hpp"

namespace encuentro {

nucleo::suceso::Servidor suceso_de_registro(const EstadoRegistro& estado) {
  using T = EstadoRegistro::Tipo;
  const bool con_texto = estado.tipo == T::SinConexion || estado.tipo == T::Rechazado;
  return {estado.tipo, con_texto ? estado.texto : std::string()};
}

void publicar_estado_registro(AvisoRegistro& aviso, EstadoRegistro estado) {
  if (aviso.ultimo && *aviso.ultimo == estado) return;
  aviso.ultimo = estado;
  if (aviso.aviso) aviso.aviso(estado);
}

}  // namespace encuentro
