#include "canal/apreton.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <thread>

#include "protocolo/codec.hpp"
#include "protocolo/depurar.hpp"
#include "protocolo/rechazos.hpp"

namespace nucleo {

namespace {

Resultado<Mensaje> leer_con_plazo(Lector& lector, std::chrono::milliseconds plazo) {
  lector.fijar_plazo(RelojCanal::now() + plazo);
  auto m = leer_mensaje(lector);
  lector.fijar_plazo(std::nullopt);
  return m;
}

Resultado<void> sin_retraso(int socket) {
  int uno = 1;
  if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno) != 0) {
    // A local stream standing for a relayed connection has no such option.
    if (errno != EOPNOTSUPP && errno != ENOPROTOOPT) return Fallo(ErrorNucleo::de_red(errno));
  }
  return {};
}

Fallo se_esperaba(const char* que, const Mensaje& m) {
  return Fallo(ErrorNucleo::protocolo(std::string("se esperaba ") + que + ": " + depurar_mensaje_corto(m)));
}

}  // namespace

std::string motivo_tras_llaves(const std::string& motivo) {
  for (const char* propia : {FRASE_CODIGO_EQUIVOCADO, FRASE_CLAVE_EQUIVOCADA, FRASE_BOLETO_AJENO, FRASE_IDIOMA})
    if (motivo == propia) return motivo;
  // The capture refusal carries the host's error text after its sentence.
  if (motivo.rfind(FRASE_SIN_PANTALLA, 0) == 0) return motivo;
  return FRASE_RECHAZO_AJENO;
}

Resultado<Llave> exigir_apreton(Spake2& spake2, std::span<const std::uint8_t> parte) { return spake2.terminar(parte); }

Resultado<void> fijar_espera_lectura(int fd, std::chrono::milliseconds espera) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(espera).count();
  timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return Fallo(ErrorNucleo::de_red(errno));
  return {};
}

void vigilar_conexion(int fd, const SondeoTcp& s) {
  int si = 1;
  int inactivo = static_cast<int>(s.inactivo.count());
  int intervalo = static_cast<int>(s.intervalo.count());
  int sondeos = s.sondeos;
  auto limite = static_cast<unsigned>(s.limite_sin_confirmar.count());
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &si, sizeof si);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &inactivo, sizeof inactivo);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalo, sizeof intervalo);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &sondeos, sizeof sondeos);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limite, sizeof limite);
}

Resultado<void> fijar_espera_escritura(int fd, std::chrono::milliseconds espera) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(espera).count();
  timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return Fallo(ErrorNucleo::de_red(errno));
  return {};
}

Resultado<Canal> preparar_canal_visor(int socket, const TiemposApreton& tiempos) {
  if (auto r = sin_retraso(socket); !r) return Fallo(r.error());
  if (auto r = fijar_espera_lectura(socket, tiempos.visor); !r) return Fallo(r.error());
  return canal_desde_socket(socket);
}

Resultado<void> apreton_visor(Canal& canal, std::span<const std::uint8_t> secreto, const TiemposApreton& tiempos) {
  Spake2 spake2(LadoSpake::A, secreto);
  const auto& propio = spake2.mensaje();
  if (auto r = escribir_mensaje(canal.escritor, msg::Apreton{VERSION_PROTOCOLO, Bytes(propio.begin(), propio.end())});
      !r)
    return r;
  auto m = leer_con_plazo(canal.lector, tiempos.visor);
  if (!m) return Fallo(m.error());
  if (auto* rechazo = std::get_if<msg::Rechazo>(&*m)) return Fallo(ErrorNucleo::rechazado(rechazo->motivo));
  auto* apreton = std::get_if<msg::Apreton>(&*m);
  if (!apreton) return se_esperaba("el apretón", *m);
  if (apreton->version != VERSION_PROTOCOLO) return Fallo(error_version_distinta());
  auto llave = exigir_apreton(spake2, apreton->parte);
  if (!llave) return Fallo(llave.error());
  auto llaves = derivar_llaves_sesion(*llave);
  instalar_llaves(canal, llaves.visor_a_anfitrion, llaves.anfitrion_a_visor);
  return {};
}

Resultado<msg::Bienvenida> saludar_anfitrion(Canal& canal, int socket, const msg::Hola& hola,
                                              const TiemposApreton& tiempos) {
  if (auto r = escribir_mensaje(canal.escritor, hola); !r) return Fallo(r.error());
  auto m = leer_con_plazo(canal.lector, tiempos.visor);
  if (!m) return Fallo(m.error());
  if (auto* rechazo = std::get_if<msg::Rechazo>(&*m)) {
    // Only this answer, after the keys, says the password itself is wrong;
    // the lock-out and every refusal before the keys say nothing of it.
    const auto tipo = rechazo->motivo == FRASE_CLAVE_EQUIVOCADA ? TipoRechazo::ClaveEquivocada : TipoRechazo::Otro;
    return Fallo(ErrorNucleo::rechazado(motivo_tras_llaves(rechazo->motivo), tipo));
  }
  auto* bienvenida = std::get_if<msg::Bienvenida>(&*m);
  if (!bienvenida) return se_esperaba("la bienvenida", *m);
  if (auto r = fijar_espera_lectura(socket, {}); !r) return Fallo(r.error());
  if (auto r = fijar_espera_lectura(canal.lector.fd(), {}); !r) return Fallo(r.error());
  return std::move(*bienvenida);
}

Resultado<void> preparar_socket_anfitrion(int socket, const TiemposApreton& tiempos) {
  int banderas = ::fcntl(socket, F_GETFL);
  if (banderas < 0 || ::fcntl(socket, F_SETFL, banderas & ~O_NONBLOCK) != 0) return Fallo(ErrorNucleo::de_red(errno));
  if (auto r = sin_retraso(socket); !r) return r;
  return fijar_espera_lectura(socket, tiempos.anfitrion);
}

Resultado<void> apreton_anfitrion(Canal& canal, std::span<const std::uint8_t> secreto, const TiemposApreton& tiempos) {
  auto m = leer_con_plazo(canal.lector, std::min(tiempos.primeros, tiempos.anfitrion));
  if (!m) return Fallo(m.error());
  auto* apreton = std::get_if<msg::Apreton>(&*m);
  if (!apreton) return se_esperaba("el apretón", *m);
  if (apreton->version != VERSION_PROTOCOLO) {
    auto error = error_version_distinta();
    (void)escribir_mensaje(canal.escritor, msg::Rechazo{error.texto});
    return Fallo(error);
  }
  Spake2 spake2(LadoSpake::B, secreto);
  const auto& propio = spake2.mensaje();
  if (auto r = escribir_mensaje(canal.escritor, msg::Apreton{VERSION_PROTOCOLO, Bytes(propio.begin(), propio.end())});
      !r)
    return r;
  auto llave = exigir_apreton(spake2, apreton->parte);
  if (!llave) return Fallo(llave.error());
  auto llaves = derivar_llaves_sesion(*llave);
  instalar_llaves(canal, llaves.anfitrion_a_visor, llaves.visor_a_anfitrion);
  return {};
}

Resultado<msg::Hola> leer_hola(Canal& canal, const TiemposApreton& tiempos) {
  auto m = leer_con_plazo(canal.lector, std::min(tiempos.primeros, tiempos.anfitrion));
  if (!m) return Fallo(m.error());
  auto* hola = std::get_if<msg::Hola>(&*m);
  if (!hola) return se_esperaba("el hola", *m);
  return std::move(*hola);
}

Resultado<SesionAcordada> atender_apreton(Descriptor socket, std::span<const std::uint8_t> secreto,
                                          const ReglasApreton& reglas, const TiemposApreton& tiempos) {
  auto canal = canal_desde_socket(socket.fd());
  if (!canal) return Fallo(canal.error());
  if (auto r = apreton_anfitrion(*canal, secreto, tiempos); !r) return Fallo(r.error());

  auto primero = leer_con_plazo(canal->lector, std::min(tiempos.primeros, tiempos.anfitrion));
  if (!primero) {
    if (primero.error().tipo == TipoError::LlaveDistinta) {
      // The pause makes guessing secrets slow. The channel halves go first
      // so the refusal is the only thing left on the connection.
      *canal = Canal{Escritor(Descriptor()), Lector(Descriptor())};
      if (reglas.pausar)
        reglas.pausar();
      else
        std::this_thread::sleep_for(tiempos.espera_llave_distinta);
      std::string motivo = reglas.llave_distinta();
      rechazar_conexion(std::move(socket), motivo, tiempos.rechazo);
    }
    return Fallo(primero.error());
  }
  auto* hola = std::get_if<msg::Hola>(&*primero);
  if (!hola) {
    *canal = Canal{Escritor(Descriptor()), Lector(Descriptor())};
    rechazar_conexion(std::move(socket), FRASE_IDIOMA, tiempos.rechazo);
    return se_esperaba("el hola", *primero);
  }

  auto bienvenida = reglas.preparar(*hola);
  if (!bienvenida) {
    *canal = Canal{Escritor(Descriptor()), Lector(Descriptor())};
    rechazar_conexion(std::move(socket), FRASE_SIN_PANTALLA + mostrar_error_nucleo(bienvenida.error()),
                      tiempos.rechazo);
    return Fallo(bienvenida.error());
  }
  if (auto r = escribir_mensaje(canal->escritor, *bienvenida); !r) return Fallo(r.error());
  if (auto r = fijar_espera_lectura(socket.fd(), {}); !r) return Fallo(r.error());
  if (auto r = fijar_espera_lectura(canal->lector.fd(), {}); !r) return Fallo(r.error());
  return SesionAcordada{std::move(socket), std::move(*canal), std::move(*hola), std::move(*bienvenida)};
}

}  // namespace nucleo
