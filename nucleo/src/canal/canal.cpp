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

// Up to this size a payload's data is copied (the copy is cheap there);
// above it, it is sealed from where the sender holds it and opened straight
// into the buffer its message keeps, at the price of a few more cipher
// calls per frame.
constexpr std::size_t COPIA_BARATA = 2048;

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
  // The header and the body's leading fields are encoded into the frame
  // buffer; a payload's data stays where the message holds it and is either
  // sealed from there into the sealing buffer or sent from there as it is.
  std::span<const std::uint8_t> datos;
  auto codificada = codificar_mensaje(mensaje, Hueco{CABECERA_TRAMA, &e.trama_, &datos});
  if (codificada && !datos.empty() && datos.size() <= COPIA_BARATA) {
    codificada->insert(codificada->end(), datos.begin(), datos.end());
    datos = {};
  }
  if (!codificada) return Fallo(codificada.error());
  Bytes& trama = *codificada;
  std::size_t cabeza = trama.size() - CABECERA_TRAMA;
  std::size_t carga = cabeza + datos.size() + (sellar ? LARGO_ETIQUETA : 0);
  // The peer's reader refuses anything longer: sending it would only end
  // the session on the other side.
  if (carga + 1 > LARGO_MAXIMO)
    return Fallo(ErrorNucleo::protocolo("largo imposible: " + std::to_string(carga + 1)));
  if (!sellar && carga + 1 > LARGO_MAXIMO_SIN_SELLAR)
    return Fallo(ErrorNucleo::protocolo("largo imposible sin sellar: " + std::to_string(carga + 1)));

  auto n = static_cast<std::uint32_t>(carga + 1);
  trama[0] = n >> 24, trama[1] = n >> 16, trama[2] = n >> 8, trama[3] = n;
  std::uint8_t etiqueta[LARGO_ETIQUETA];
  PiezaTrama cuerpo = datos, cola;
  if (sellar) {
    if (e.contador_ == CONTADOR_ULTIMO)
      return Fallo(ErrorNucleo::protocolo("se agotaron los números de mensaje de la sesión"));
    trama[4] = CLASE_SELLADO;
    if (datos.size() > e.capacidad_sellado_) {
      e.sellado_.reset(new std::uint8_t[datos.size()]);  // no zero fill: the cipher writes all of it
      e.capacidad_sellado_ = datos.size();
    }
    SelloChaCha& s = *e.sello_;
    if (!s.empezar(e.contador_++) || !s.parte(trama.data() + CABECERA_TRAMA, trama.data() + CABECERA_TRAMA, cabeza) ||
        (!datos.empty() && !s.parte(datos.data(), e.sellado_.get(), datos.size())) || !s.terminar_sellado(etiqueta))
      return Fallo(ErrorNucleo::protocolo("ChaCha20-Poly1305 no falla al sellar"));
    if (datos.empty()) {
      trama.insert(trama.end(), etiqueta, etiqueta + LARGO_ETIQUETA);  // a small frame goes as one piece
    } else {
      cuerpo = {e.sellado_.get(), datos.size()};
      cola = etiqueta;
    }
  } else {
    trama[4] = CLASE_CLARO;
  }

  if (!e.destino_) return Fallo(ErrorNucleo::de_red(EBADF));  // a moved-from writer
  const PiezaTrama piezas[] = {trama, cuerpo, cola};
  auto r = e.destino_->escribir(piezas);
  if (trama.capacity() <= RETENER_TRAMA) e.trama_ = std::move(trama);
  if (e.capacidad_sellado_ > RETENER_TRAMA) e.sellado_.reset(), e.capacidad_sellado_ = 0;
  return r;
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

Resultado<std::span<std::uint8_t>> Lector::tomar_en_sitio(std::size_t n) {
  if (inicio_ == fin_) inicio_ = fin_ = 0;
  if (fin_ - inicio_ < n && buffer_.size() - inicio_ < n) {
    // The frame would run past the end: what is buffered of it moves to the
    // front. It is less than one frame, and this happens at most once per
    // half buffer of frames.
    std::memmove(buffer_.data(), buffer_.data() + inicio_, fin_ - inicio_);
    fin_ -= inicio_, inicio_ = 0;
  }
  while (fin_ - inicio_ < n) {
    if (!fuente_) return Fallo(ErrorNucleo::de_red(EBADF));  // a moved-from reader
    auto r = fuente_->leer(buffer_.data() + fin_, buffer_.size() - fin_, plazo_);
    if (!r) return Fallo(r.error());
    if (*r == 0) return Fallo(ErrorNucleo::de_red(TipoRed::FinInesperado));
    fin_ += *r;
  }
  std::span<std::uint8_t> tomado(buffer_.data() + inicio_, n);
  inicio_ += n;
  return tomado;
}

namespace {

// Opens a sealed payload where it lies and decodes it. A payload kind's data
// is opened straight into the buffer its message keeps; any other body is
// opened in place. The counter is used up even when this fails.
Resultado<Mensaje> abrir_y_decodificar(SelloChaCha& sello, std::uint64_t& contador, std::span<std::uint8_t> carga) {
  if (contador == CONTADOR_ULTIMO) return Fallo(ErrorNucleo::llave_distinta());
  const std::uint64_t este = contador++;
  if (carga.size() < LARGO_ETIQUETA) return Fallo(ErrorNucleo::llave_distinta());
  const std::size_t claro = carga.size() - LARGO_ETIQUETA;
  const std::uint8_t* etiqueta = carga.data() + claro;
  if (!sello.empezar(este)) return Fallo(ErrorNucleo::llave_distinta());
  std::uint8_t cabeza[CABECERA_TROZO];
  std::size_t hecho = 0;
  if (claro > COPIA_BARATA + sizeof cabeza) {
    if (!sello.parte(carga.data(), cabeza, 1)) return Fallo(ErrorNucleo::llave_distinta());
    const std::size_t h = cabeza_de_carga(cabeza[0]);
    if (h > 0 && h <= sizeof cabeza) {
      Bytes datos(claro - h);
      if (!sello.parte(carga.data() + 1, cabeza + 1, h - 1) ||
          !sello.parte(carga.data() + h, datos.data(), datos.size()) || !sello.terminar_apertura(etiqueta))
        return Fallo(ErrorNucleo::llave_distinta());
      return decodificar_mensaje(std::span<const std::uint8_t>(cabeza, h), std::move(datos));
    }
    carga[0] = cabeza[0];
    hecho = 1;
  }
  if (!sello.parte(carga.data() + hecho, carga.data() + hecho, claro - hecho) || !sello.terminar_apertura(etiqueta))
    return Fallo(ErrorNucleo::llave_distinta());
  return decodificar_mensaje(std::span<const std::uint8_t>(carga.data(), claro));
}

}  // namespace

// A sealed payload larger than half the buffer, opened as it is read: the
// body's leading bytes first, then a payload kind's data straight into the
// buffer its message keeps (any other body into one of its own), then the
// tag. Nothing is handed on before the tag verifies.
Resultado<Mensaje> Lector::abrir_leyendo(std::size_t largo) {
  const std::uint64_t este = contador_++;
  const std::size_t claro = largo - LARGO_ETIQUETA;
  SelloChaCha& s = *sello_;
  std::uint8_t cabeza[CABECERA_TROZO];
  if (auto r = leer_exacto(cabeza, 1); !r) return Fallo(r.error());
  bool bien = s.empezar(este) && s.parte(cabeza, cabeza, 1);
  const std::size_t h = cabeza_de_carga(cabeza[0]);
  Bytes cuerpo;
  if (h > 0 && h <= sizeof cabeza && claro >= h) {
    if (auto r = leer_exacto(cabeza + 1, h - 1); !r) return Fallo(r.error());
    bien = bien && s.parte(cabeza + 1, cabeza + 1, h - 1);
    cuerpo.resize(claro - h);
  } else {
    cuerpo.resize(claro);
    cuerpo[0] = cabeza[0];
  }
  const std::size_t ya = h > 0 && claro >= h ? 0 : 1;
  if (auto r = leer_exacto(cuerpo.data() + ya, cuerpo.size() - ya); !r) return Fallo(r.error());
  std::uint8_t etiqueta[LARGO_ETIQUETA];
  if (auto r = leer_exacto(etiqueta, sizeof etiqueta); !r) return Fallo(r.error());
  bien = bien && s.parte(cuerpo.data() + ya, cuerpo.data() + ya, cuerpo.size() - ya) && s.terminar_apertura(etiqueta);
  if (!bien) return Fallo(ErrorNucleo::llave_distinta());
  if (ya == 0) return decodificar_mensaje(std::span<const std::uint8_t>(cabeza, h), std::move(cuerpo));
  return decodificar_mensaje(std::move(cuerpo));
}

Resultado<Bytes> abrir_sellado(const Llave& llave, std::uint64_t& contador, std::span<const std::uint8_t> carga) {
  if (contador == CONTADOR_ULTIMO) return Fallo(ErrorNucleo::llave_distinta());
  const std::uint64_t este = contador++;
  if (carga.size() < LARGO_ETIQUETA) return Fallo(ErrorNucleo::llave_distinta());
  const std::size_t claro = carga.size() - LARGO_ETIQUETA;
  Bytes abierto(carga.begin(), carga.begin() + static_cast<std::ptrdiff_t>(claro));
  SelloChaCha sello(llave, SelloChaCha::Sentido::Abrir);
  if (!sello.abrir(este, abierto.data(), claro, carga.data() + claro)) return Fallo(ErrorNucleo::llave_distinta());
  return abierto;
}

Resultado<Mensaje> leer_mensaje(Lector& l) {
  std::uint8_t cabeza[4];
  if (auto r = l.leer_exacto(cabeza, 4); !r) return Fallo(r.error());
  std::uint32_t n = std::uint32_t(cabeza[0]) << 24 | std::uint32_t(cabeza[1]) << 16 | std::uint32_t(cabeza[2]) << 8 |
                    cabeza[3];
  if (n < LARGO_MINIMO || n > LARGO_MAXIMO)
    return Fallo(ErrorNucleo::protocolo("largo imposible: " + std::to_string(n)));
  // Before the keys nobody has proved anything: a header alone must not make
  // this side set aside megabytes.
  const auto sin_sellar = [n] { return ErrorNucleo::protocolo("largo imposible sin sellar: " + std::to_string(n)); };
  if (!l.llave_ && n > LARGO_MAXIMO_SIN_SELLAR) return Fallo(sin_sellar());

  std::uint8_t clase;
  if (auto r = l.leer_exacto(&clase, 1); !r) return Fallo(r.error());
  if (clase != CLASE_SELLADO && n > LARGO_MAXIMO_SIN_SELLAR) return Fallo(sin_sellar());
  if (clase == CLASE_SELLADO && l.contador_ == 0 && n > LARGO_MAXIMO_PRIMERA_SELLADA)
    return Fallo(ErrorNucleo::protocolo("largo imposible antes del primer mensaje sellado: " + std::to_string(n)));
  // A payload up to half the buffer is judged where it lies in the buffer;
  // a larger one is read into a buffer of its own, at the announced size.
  const std::size_t largo = n - 1;
  if (clase == CLASE_SELLADO && l.llave_ && largo > l.buffer_.size() / 2 && largo >= LARGO_ETIQUETA + 1 &&
      l.contador_ != CONTADOR_ULTIMO)
    return l.abrir_leyendo(largo);
  std::span<std::uint8_t> carga;
  Bytes propia;
  if (n - 1 <= l.buffer_.size() / 2) {
    auto r = l.tomar_en_sitio(n - 1);
    if (!r) return Fallo(r.error());
    carga = *r;
  } else {
    propia.resize(n - 1);
    if (auto r = l.leer_exacto(propia.data(), propia.size()); !r) return Fallo(r.error());
    carga = propia;
  }

  switch (clase) {
    case CLASE_CLARO: {
      auto m = propia.empty() ? decodificar_mensaje(std::span<const std::uint8_t>(carga))
                              : decodificar_mensaje(std::move(propia));
      if (!m || !l.llave_ || es<msg::Rechazo>(*m)) return m;
      return Fallo(ErrorNucleo::protocolo("mensaje sin sellar"));
    }
    case CLASE_SELLADO:
      if (!l.llave_) return Fallo(ErrorNucleo::protocolo("mensaje sellado antes del apretón"));
      return abrir_y_decodificar(*l.sello_, l.contador_, carga);
    default: break;
  }
  return Fallo(ErrorNucleo::protocolo("clase de mensaje desconocida: " + std::to_string(clase)));
}

void enviar_rechazo(int socket, const std::string& motivo) {
  // A refusal is one sentence, but it may carry another layer's text: cut
  // (at a character's start) to what a plain frame holds, it still goes out.
  msg::Rechazo rechazo{motivo};
  const std::size_t marco = 1 + codificar_mensaje(msg::Rechazo{})->size();
  if (marco + motivo.size() > LARGO_MAXIMO_SIN_SELLAR) {
    std::size_t corte = LARGO_MAXIMO_SIN_SELLAR - marco;
    while (corte > 0 && (static_cast<unsigned char>(motivo[corte]) & 0xC0) == 0x80) --corte;
    rechazo.motivo.resize(corte);
  }
  if (auto canal = canal_desde_socket(socket)) (void)escribir_mensaje(canal->escritor, rechazo);
  ::shutdown(socket, SHUT_WR);
}

void rechazar_conexion(Descriptor socket, const std::string& motivo, const TiemposRechazo& tiempos) {
  int fd = socket.fd();
  int banderas = ::fcntl(fd, F_GETFL);
  if (banderas >= 0) ::fcntl(fd, F_SETFL, banderas & ~O_NONBLOCK);
  enviar_rechazo(fd, motivo);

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
