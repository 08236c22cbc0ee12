#include "registro/registro.hpp"

#include <sodium.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "anfitrion/sesion.hpp"
#include "sistema/hilos.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/pedir.hpp"
#include "cliente/peticiones.hpp"

namespace encuentro {

namespace {

using std::chrono::milliseconds;

bool parado(const ContextoRegistro& c) { return c.detener && c.detener->load(); }

void dormir(const ContextoRegistro& c, milliseconds duracion) {
  auto fin = std::chrono::steady_clock::now() + duracion;
  while (!parado(c)) {
    auto ahora = std::chrono::steady_clock::now();
    if (ahora >= fin) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(c.tiempos.paso_espera, fin - ahora));
  }
}

ResultadoEncuentro<RespuestaServidor> registrarse(const ContextoRegistro& c) {
  std::optional<std::string> pase;
  if (c.proveer_pase) pase = c.proveer_pase();
  auto peticion = peticion_registrar(c.identidad, pase ? std::optional<std::string_view>(*pase) : std::nullopt);
  if (pase) sodium_memzero(pase->data(), pase->size());
  if (!peticion) return FalloEncuentro(std::move(peticion.error()));
  using R = ResultadoEncuentro<RespuestaServidor>;
  auto r = EntornoRed::obtener().esperar<R>(
      [servidor = c.servidor, peticion = std::move(*peticion), tiempos = c.tiempos.peticion,
       detener = c.detener](Enviador<R> enviador) mutable {
        auto canal = std::make_shared<Enviador<R>>(std::move(enviador));
        pedir_al_servidor(servidor, peticion, kRespuestaOk, [canal](R r) { canal->enviar(std::move(r)); }, tiempos,
                          detener);
        sodium_memzero(peticion.data(), peticion.size());
      });
  if (!r) return FalloEncuentro(ErrorEncuentro::respuesta_invalida(kTareaSinRespuesta));
  return std::move(*r);
}

std::shared_ptr<const std::atomic<bool>> bandera_de(const std::shared_ptr<nucleo::EstadoAnfitrion>& estado) {
  return {estado, &estado->detenido};
}

// Body of one "vurno-llamada": answer the call, hand the relayed socket to
// the host core. A failed answer is dropped: the viewer learns of it itself.
void hilo_llamada(std::shared_ptr<nucleo::EstadoAnfitrion> estado, std::string servidor, Llamada llamada,
                  TiemposEncuentro tiempos, OpcionesPuente puente) {
  auto detener = bandera_de(estado);
  auto r = EntornoRed::obtener().esperar<RespuestaLlamada>(
      [servidor, numero = llamada.numero, tiempos, puente, detener](Enviador<RespuestaLlamada> enviador) mutable {
        atender_llamada(servidor, numero, std::move(enviador), tiempos, std::move(puente), detener);
      });
  if (!r || !*r) return;
  nucleo::aceptar_sesion(std::move(estado), std::move(**r), kConexionPorInternet, llamada.desatendido,
                         std::move(llamada.extra));
}

}  // namespace

void mantener_registro(const ContextoRegistro& c, AvisoRegistro& aviso) {
  milliseconds espera = c.tiempos.espera_inicial;
  for (;;) {
    if (parado(c)) return;
    auto r = registrarse(c);
    if (parado(c)) return;
    if (!r) {
      if (r.error().tipo == TipoErrorEncuentro::TextoServidor) {
        publicar_estado_registro(aviso, EstadoRegistro::rechazado(r.error().texto));
        espera = c.tiempos.espera_rechazo;
      } else {
        publicar_estado_registro(aviso, EstadoRegistro::sin_conexion(describir_error_encuentro(r.error())));
        espera = std::min(espera * 2, c.tiempos.espera_maxima);
      }
    } else {
      publicar_estado_registro(aviso, EstadoRegistro::en_linea());
      auto fin = servir_registro(std::move(r->conexion), c);
      if (!fin || parado(c)) return;
      publicar_estado_registro(aviso, EstadoRegistro::sin_conexion(std::move(*fin)));
      espera = c.tiempos.espera_perdida;
    }
    if (c.esperar) {
      c.esperar(espera);
    } else {
      dormir(c, espera);
    }
  }
}

void hilo_encuentro(std::shared_ptr<nucleo::EstadoAnfitrion> estado, OpcionesRegistro opciones) {
  nucleo::nombrar_hilo(kNombreHiloEncuentro);
  AvisoRegistro aviso{[estado](const EstadoRegistro& e) { estado->avisar(suceso_de_registro(e)); }, std::nullopt};
  publicar_estado_registro(aviso, EstadoRegistro::conectando());

  const auto& config = estado->config;
  ContextoRegistro c;
  c.servidor = config.servidor.value_or("");
  if (config.identidad) c.identidad = *config.identidad;
  if (config.desatendido) c.proveer_pase = config.desatendido->proveer_pase;
  c.detener = bandera_de(estado);
  c.tiempos = opciones.tiempos;
  // Declared before the loop runs and dropped after it: the last call
  // threads are joined here, and they end soon once the stop is set.
  HilosLlamada llamadas(opciones.llamadas_a_la_vez);
  c.al_llamar = [&llamadas, estado, servidor = c.servidor, tiempos = c.tiempos.peticion,
                 puente = opciones.puente](const Llamada& llamada) {
    llamadas.lanzar([estado, servidor, llamada, tiempos, puente] {
      hilo_llamada(estado, servidor, llamada, tiempos, puente);
    });
  };
  mantener_registro(c, aviso);
}

nucleo::Resultado<void> iniciar_registro(nucleo::ServicioAnfitrion& servicio, OpcionesRegistro opciones) {
  auto estado = servicio.estado;
  if (!estado || !estado->config.identidad || !estado->config.servidor || estado->config.servidor->empty()) {
    return nucleo::Fallo(nucleo::ErrorNucleo::rechazado("Falta el servidor de encuentro o el ID de este equipo."));
  }
  try {
    servicio.hilos.emplace_back([estado, opciones = std::move(opciones)]() mutable {
      hilo_encuentro(std::move(estado), std::move(opciones));
    });
  } catch (const std::system_error& e) {
    return nucleo::Fallo(nucleo::ErrorNucleo::de_red(e.code().value()));
  }
  return {};
}

}  // namespace encuentro
