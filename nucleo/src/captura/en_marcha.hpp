#pragma once
// The running capture of one session: a worker thread "vurno-captura" that
// owns the capturer and answers each request (a wait time) with exactly one
// result, in the order the requests were made, so capture overlaps with
// encoding and sending on the session thread.
#include <chrono>
#include <optional>
#include <thread>

#include "captura/capturador.hpp"
#include "captura/cola.hpp"

namespace nucleo {

using ResultadoCaptura = Resultado<std::optional<Imagen>>;

class CapturaEnMarcha {
 public:
  CapturaEnMarcha(CapturaEnMarcha&&) noexcept = default;
  CapturaEnMarcha& operator=(CapturaEnMarcha&&) = delete;
  ~CapturaEnMarcha();

  const Rectangulo& rectangulo() const { return rectangulo_; }
  // The capturer delivers images only when the screen changed.
  bool por_cambios() const { return por_cambios_; }

 private:
  friend Resultado<CapturaEnMarcha> iniciar_captura(FabricaCapturador fabrica);
  friend void pedir_imagen(CapturaEnMarcha& captura, std::chrono::milliseconds espera);
  friend ResultadoCaptura recibir_imagen(CapturaEnMarcha& captura);
  friend void cerrar_captura(CapturaEnMarcha& captura);

  CapturaEnMarcha(Emisor<std::chrono::milliseconds> pedidos, Receptor<ResultadoCaptura> resultados,
                  std::thread hilo, Rectangulo rectangulo, bool por_cambios);

  Emisor<std::chrono::milliseconds> pedidos_;
  Receptor<ResultadoCaptura> resultados_;
  std::thread hilo_;
  Rectangulo rectangulo_;
  bool por_cambios_ = false;
};

struct PrimeraImagen {
  CapturaEnMarcha captura;
  Imagen imagen;
};

// Starts the worker and waits until the capturer is built; its error (for
// example no monitor) comes back here with the worker already joined.
Resultado<CapturaEnMarcha> iniciar_captura(FabricaCapturador fabrica);

// Asks for one more image; `espera` is handed to the capturer.
void pedir_imagen(CapturaEnMarcha& captura, std::chrono::milliseconds espera);

// Blocks for the next result in request order.
ResultadoCaptura recibir_imagen(CapturaEnMarcha& captura);

// Asks for the first image with the first-image wait; on any failure the
// capture is closed before the error is returned.
Resultado<PrimeraImagen> esperar_primera_imagen(CapturaEnMarcha captura, TiemposCaptura tiempos = {});

// No more requests: the worker finishes what it is doing, sees the channel
// closed and ends; then it is joined. Safe to call twice; the destructor
// calls it too.
void cerrar_captura(CapturaEnMarcha& captura);

}  // namespace nucleo
