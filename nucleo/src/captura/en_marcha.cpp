#include "captura/en_marcha.hpp"

#include <pthread.h>

#include <system_error>

#include "captura/textos.hpp"

namespace nucleo {

namespace {

struct Preparada {
  Rectangulo rectangulo;
  bool por_cambios = false;
};

void servir_capturas(FabricaCapturador fabrica, Receptor<std::chrono::milliseconds> pedidos,
                     Emisor<ResultadoCaptura> resultados, Emisor<Resultado<Preparada>> aviso) {
  pthread_setname_np(pthread_self(), "vurno-captura");
  auto capturador = fabrica();
  if (!capturador) {
    aviso.enviar(Fallo(std::move(capturador.error())));
    return;
  }
  if (!*capturador) return;  // a factory that built nothing: the report closes unanswered
  aviso.enviar(Preparada{(*capturador)->geometria_pantalla(), (*capturador)->sin_aviso_de_cambios()});
  aviso.cerrar();
  while (auto espera = pedidos.recibir()) {
    if (!resultados.enviar((*capturador)->capturar_pantalla(*espera))) break;
  }
}

}  // namespace

CapturaEnMarcha::CapturaEnMarcha(Emisor<std::chrono::milliseconds> pedidos, Receptor<ResultadoCaptura> resultados,
                                 std::thread hilo, Rectangulo rectangulo, bool por_cambios)
    : pedidos_(std::move(pedidos)),
      resultados_(std::move(resultados)),
      hilo_(std::move(hilo)),
      rectangulo_(rectangulo),
      por_cambios_(por_cambios) {}

CapturaEnMarcha::~CapturaEnMarcha() { cerrar_captura(*this); }

Resultado<CapturaEnMarcha> iniciar_captura(FabricaCapturador fabrica) {
  auto [pedidos, pedidos_trabajador] = crear_cola<std::chrono::milliseconds>();
  auto [resultados_trabajador, resultados] = crear_cola<ResultadoCaptura>();
  auto [aviso_trabajador, aviso] = crear_cola<Resultado<Preparada>>();
  std::thread hilo;
  try {
    hilo = std::thread(servir_capturas, std::move(fabrica), std::move(pedidos_trabajador),
                       std::move(resultados_trabajador), std::move(aviso_trabajador));
  } catch (const std::system_error& e) {
    return Fallo(ErrorNucleo::de_red(e.code().value()));
  }
  auto preparada = aviso.recibir();
  if (!preparada || !*preparada) {
    pedidos.cerrar();
    hilo.join();
    if (!preparada) return Fallo(ErrorNucleo::captura(texto_captura::DETENIDA));
    return Fallo(std::move(preparada->error()));
  }
  return CapturaEnMarcha(std::move(pedidos), std::move(resultados), std::move(hilo), (*preparada)->rectangulo,
                         (*preparada)->por_cambios);
}

void pedir_imagen(CapturaEnMarcha& captura, std::chrono::milliseconds espera) {
  // A worker that has gone shows up in the next recibir_imagen.
  captura.pedidos_.enviar(espera);
}

ResultadoCaptura recibir_imagen(CapturaEnMarcha& captura) {
  auto resultado = captura.resultados_.recibir();
  if (!resultado) return Fallo(ErrorNucleo::captura(texto_captura::DETENIDA));
  return std::move(*resultado);
}

Resultado<PrimeraImagen> esperar_primera_imagen(CapturaEnMarcha captura, TiemposCaptura tiempos) {
  pedir_imagen(captura, tiempos.primera_imagen);
  auto resultado = recibir_imagen(captura);
  if (!resultado) {
    cerrar_captura(captura);
    return Fallo(std::move(resultado.error()));
  }
  if (!*resultado) {
    cerrar_captura(captura);
    return Fallo(ErrorNucleo::captura(texto_captura::SIN_IMAGEN));
  }
  Imagen imagen = std::move(**resultado);
  return PrimeraImagen{std::move(captura), std::move(imagen)};
}

void cerrar_captura(CapturaEnMarcha& captura) {
  captura.pedidos_.cerrar();
  if (captura.hilo_.joinable()) captura.hilo_.join();
  captura.resultados_.cerrar();
}

}  // namespace nucleo
