#include "canal/canal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "protocolo/codec.hpp"

namespace nucleo {

namespace {

// A counter must never repeat a nonce under the same key.
// Frames up to this size keep their buffer for the next one.
constexpr std::size_t RETENER_TRAMA = 2u << 20;

constexpr std::uint64_t CONTADOR_ULTIMO = std::numeric_limits<std::uint64_t>::max();

Resultado<Descriptor> duplicar(int fd) {
  int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (d < 0) return Fallo(ErrorNucleo::de_red(errno));
  return Descriptor(d);
}

}  // namespace

void Escritor::instalar_llave(const Llave& llave) {
  sello_.reset();
  llave_.reset();
  llave_.emplace(llave);
  sello_.emplace(llave, SelloChaCha::Sentido::Sellar);
  contador_ = 0;
}

Lector::Lector(Descriptor fd) : Lector(std::make_unique<FuenteSocket>(std::move(fd))) {}

Lector::Lector(std::unique_ptr<FuenteBytes> fuente, std::size_t capacidad)
    : fuente_(std::move(fuente)), buffer_(capacidad) {}

void Lector::instalar_llave(const Llave& llave) {
  sello_.reset();
  llave_.reset();
  llave_.emplace(llave);
  sello_.emplace(llave, SelloChaCha::Sentido::Abrir);
  contador_ = 0;
}

Resultado<Canal> canal_desde_socket(int socket) {
  static const int sodio = sodium_init();  // idempotent; needed before any libsodium call
  (void)sodio;
  auto escritura = duplicar(socket);
  if (!escritura) return Fallo(escritura.error());
  auto lectura = duplicar(socket);
  if (!lectura) return Fallo(lectura.error());  // the first duplicate closes itself
  return Canal{Escritor(std::move(*escritura)), Lector(std::move(*lectura))};
}

void instalar_llaves(Canal& canal, const Llave& envio, const Llave& recepcion) {
  canal.escritor.instalar_llave(envio);
  canal.lector.instalar_llave(recepcion);
}

Resultado<void> escribir_mensaje(Escritor& e, const Mensaje& mensaje) {
  bool sellar = e.llave_ && !es<msg::Rechazo>(mensaje);
  // The body is encoded straight into the frame buffer and sealed in place.
  auto codificada = codificar_mensaje(mensaje, Hueco{CABECERA_TRAMA, sellar ? LARGO_ETIQUETA : 0, &e.trama_});
  if (!codificada) return Fallo(codificada.error());
  Bytes& trama = *codificada;
  std::size_t carga = trama.size() - CABECERA_TRAMA;
  // The peer's reader refuses anything longer: sending it would only end
  // the session on the other side.
  if (carga + 1 > LARGO_MAXIMO)
    return Fallo(ErrorNucleo::protocolo("largo imposible: " + std::to_string(carga + 1)));

  auto n = static_cast<std::uint32_t>(carga + 1);
  trama[0] = n >> 24, trama[1] = n >> 16, trama[2] = n >> 8, trama[3] = n;
  if (sellar) {
    if (e.contador_ == CONTADOR_ULTIMO)
      return Fallo(ErrorNucleo::protocolo("se agotaron los números de mensaje de la sesión"));
    trama[4] = CLASE_SELLADO;
    std::size_t claro = carga - LARGO_ETIQUETA;
    if (!e.sello_->sellar(e.contador_++, trama.data() + CABECERA_TRAMA, claro, trama.data() + CABECERA_TRAMA + claro))
      return Fallo(ErrorNucleo::protocolo("ChaCha20-Poly1305 no falla al sellar"));
  } else {
    trama[4] = CLASE_CLARO;
  }

  std::size_t hecho = 0;
  while (hecho < trama.size()) {
    ssize_t r = ::send(e.fd_.fd(), trama.data() + hecho, trama.size() - hecho, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fallo(ErrorNucleo::de_red(errno));
    }
    if (r == 0) return Fallo(ErrorNucleo::de_red(TipoRed::EscrituraCero));
    hecho += static_cast<std::size_t>(r);
  }
  if (trama.capacity() <= RETENER_TRAMA) e.trama_ = std::move(trama);
  return {};
}

Resultado<void> Lector::rellenar() {
  if (inicio_ == fin_) inicio_ = fin_ = 0;
  if (!fuente_) return Fallo(ErrorNucleo::de_red(EBADF));  // a moved-from reader
  auto r = fuente_->leer(buffer_.data() + fin_, buffer_.size() - fin_, plazo_);
  if (!r) return Fallo(r.error());
  if (*r == 0) return Fallo(ErrorNucleo::de_red(TipoRed::FinInesperado));
  fin_ += *r;
  return {};
}

Resultado<void> Lector::leer_exacto(std::uint8_t* destino, std::size_t n) {
  while (n > 0) {
    if (inicio_ == fin_ && n >= buffer_.size() / 2 && fuente_) {
      // What is left of a large payload goes straight to its place instead
      // of through the buffer: one copy fewer.
      auto r = fuente_->leer(destino, n, plazo_);
      if (!r) return Fallo(r.error());
      if (*r == 0) return Fallo(ErrorNucleo::de_red(TipoRed::FinInesperado));
      destino += *r, n -= *r;
      continue;
    }
    if (inicio_ == fin_) {
      auto r = rellenar();
      if (!r) return r;
    }
    std::size_t k = std::min(n, fin_ - inicio_);
    std::memcpy(destino, buffer_.data() + inicio_, k);
    inicio_ += k, destino += k, n -= k;
  }
  return {};
}

namespace {

// Opens in place: on success `carga` becomes the plain body.
Resultado<void> abrir_en_sitio(SelloChaCha& sello, std::uint64_t& contador, Bytes& carga) {
  if (contador == CONTADOR_ULTIMO) return Fallo(ErrorNucleo::llave_distinta());
  const std::uint64_t este = contador++;
  if (carga.size() < LARGO_ETIQUETA) return Fallo(ErrorNucleo::llave_distinta());
  std::size_t claro = carga.size() - LARGO_ETIQUETA;
  if (!sello.abrir(este, carga.data(), claro, carga.data() + claro)) return Fallo(ErrorNucleo::llave_distinta());
  carga.resize(claro);
  return {};
}

}  // namespace

Resultado<Bytes> abrir_sellado(const Llave& llave, std::uint64_t& contador, std::span<const std::uint8_t> carga) {
  Bytes copia(carga.begin(), carga.end());
  SelloChaCha sello(llave, SelloChaCha::Sentido::Abrir);
  if (auto r = abrir_en_sitio(sello, contador, copia); !r) return Fallo(r.error());
  return copia;
}

Resultado<Mensaje> leer_mensaje(Lector& l) {
  std::uint8_t cabeza[4];
  if (auto r = l.leer_exacto(cabeza, 4); !r) return Fallo(r.error());
  std::uint32_t n = std::uint32_t(cabeza[0]) << 24 | std::uint32_t(cabeza[1]) << 16 | std::uint32_t(cabeza[2]) << 8 |
                    cabeza[3];
  if (n < LARGO_MINIMO || n > LARGO_MAXIMO)
    return Fallo(ErrorNucleo::protocolo("largo imposible: " + std::to_string(n)));

  std::uint8_t clase;
  if (auto r = l.leer_exacto(&clase, 1); !r) return Fallo(r.error());
  Bytes carga(n - 1);
  if (auto r = l.leer_exacto(carga.data(), carga.size()); !r) return Fallo(r.error());

  switch (clase) {
    case CLASE_CLARO: {
      auto m = decodificar_mensaje(std::move(carga));
      if (!m || !l.llave_ || es<msg::Rechazo>(*m)) return m;
      return Fallo(ErrorNucleo::protocolo("mensaje sin sellar"));
    }
    case CLASE_SELLADO: {
      if (!l.llave_) return Fallo(ErrorNucleo::protocolo("mensaje sellado antes del apretón"));
      if (auto r = abrir_en_sitio(*l.sello_, l.contador_, carga); !r) return Fallo(r.error());
      return decodificar_mensaje(std::move(carga));
    }
    default: break;
  }
  return Fallo(ErrorNucleo::protocolo("clase de mensaje desconocida: " + std::to_string(clase)));
}

void rechazar_conexion(Descriptor socket, const std::string& motivo, const TiemposRechazo& tiempos) {
  int fd = socket.fd();
  int banderas = ::fcntl(fd, F_GETFL);
  if (banderas >= 0) ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK);
  if (auto canal = canal_desde_socket(fd)) (void)escribir_mensaje(canal->escritor, msg::Rechazo{motivo});
  ::shutdown(fd, SHUT_WR);

  auto silencio = std::chrono::duration_cast<std::chrono::microseconds>(tiempos.silencio);
  timeval tv{static_cast<time_t>(silencio.count() / 1000000), static_cast<suseconds_t>(silencio.count() % 1000000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  // The overall bound keeps a peer that trickles a byte a second from holding
  // the caller for the whole drain.
  auto fin = RelojCanal::now() + tiempos.total;
  std::uint8_t basura[TROZO_DRENAJE];
  std::size_t leido = 0;
  while (leido < DRENAJE_MAXIMO) {
    auto queda = std::chrono::ceil<std::chrono::milliseconds>(fin - RelojCanal::now()).count();
    if (queda <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int listo = ::poll(&p, 1, static_cast<int>(std::min<long long>(queda, tiempos.silencio.count())));
    if (listo < 0 && errno == EINTR) continue;
    if (listo <= 0) break;
    ssize_t r = ::recv(fd, basura, std::min(sizeof basura, DRENAJE_MAXIMO - leido), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    leido += static_cast<std::size_t>(r);
  }
}

}  // namespace nucleo
