#include "anfitrion/admision.hpp"

#include "anfitrion/textos.hpp"

namespace nucleo {

tl::expected<Admision, std::string> admitir(EstadoAnfitrion& estado, bool desatendido,
                                            const std::optional<std::string>& boleto) {
  Admision a;
  if (!desatendido) {
    a.modo = ModoAdmision::Codigo;
    a.secreto = estado.codigo->leer();
    return a;
  }

  const auto& acceso = estado.config.desatendido;
  if (!acceso || !acceso->usable()) return tl::unexpected(std::string(FRASE_SIN_DESATENDIDO));
  {
    auto ahora = estado.tiempos.reloj();
    std::lock_guard candado(estado.mutex_bloqueo);
    if (estado.bloqueo_hasta && *estado.bloqueo_hasta > ahora) return tl::unexpected(std::string(FRASE_BLOQUEADO));
  }
  if (!acceso->llave_boleto) {
    a.modo = ModoAdmision::Clave;
    a.secreto = acceso->clave;
    return a;
  }

  auto propio_id = estado.config.identidad ? estado.config.identidad->id : 0;
  auto verificado = verificar_boleto(boleto, *acceso->llave_boleto, propio_id, estado.tiempos.segundos_unix());
  if (!verificado) {
    anotar_clave_equivocada(estado);
    return tl::unexpected(std::string(FRASE_BOLETO_INVALIDO));
  }
  a.modo = ModoAdmision::Boleto;
  a.secreto = verificado->clave;
  a.boleto = std::move(*verificado);
  return a;
}

std::string anotar_llave_distinta(EstadoAnfitrion& estado, ModoAdmision modo) {
  switch (modo) {
    case ModoAdmision::Codigo: anotar_codigo_equivocado(estado); return FRASE_CODIGO_EQUIVOCADO;
    case ModoAdmision::Clave: anotar_clave_equivocada(estado); return FRASE_CLAVE_EQUIVOCADA;
    case ModoAdmision::Boleto: anotar_clave_equivocada(estado); return FRASE_BOLETO_AJENO;
  }
  return FRASE_CODIGO_EQUIVOCADO;
}

void anotar_acierto(EstadoAnfitrion& estado, ModoAdmision modo) {
  (modo == ModoAdmision::Codigo ? estado.fallos_codigo : estado.fallos_clave).store(0);
  olvidar_pausas(estado);
}

}  // namespace nucleo
