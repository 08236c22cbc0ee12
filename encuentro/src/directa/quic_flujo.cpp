// The stream side of a connection: opening and accepting streams, and the
// readers and writers waiting on their buffers.
#include <algorithm>
#include <cstring>

#include <boost/asio/error.hpp>

#include "directa/quic_conexion.hpp"
#include "directa/quic_endpoint.hpp"

namespace encuentro::directa::detalle {

Flujo* Conexion::siguiente_flujo() {
  for (auto& [id, f] : flujos_) {
    if (f->por_enviar()) return f.get();
  }
  return nullptr;
}

std::shared_ptr<FlujoQuic> Conexion::manija_flujo(const std::shared_ptr<Flujo>& f) {
  auto m = manija.lock();
  if (!m) return nullptr;
  return std::make_shared<FlujoQuic>(std::move(m), f);
}

void Conexion::flujo(ManejoFlujo h, bool abrir) {
  if (error_) return h.completar(error_, nullptr);
  if (!abrir) {
    esperando_flujo_.push_back(std::move(h));
    entregar_flujos();
    return;
  }
  if (!saludo_hecho_) {
    abriendo_flujo_.push_back(std::move(h));
    return;
  }
  std::int64_t id = -1;
  if (ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr) != 0) {
    return h.completar(make_error_code(ErrorQuic::SinFlujo), nullptr);
  }
  auto f = std::make_shared<Flujo>(id);
  flujos_[id] = f;
  auto m = manija_flujo(f);
  if (!m) return h.completar(asio::error::operation_aborted, nullptr);
  h.completar({}, std::move(m));
}

void Conexion::entregar_flujos() {
  while (!esperando_flujo_.empty() && !flujos_nuevos_.empty()) {
    auto f = flujos_nuevos_.front();
    flujos_nuevos_.pop_front();
    auto m = manija_flujo(f);
    if (!m) return;
    esperando_flujo_.front().completar({}, std::move(m));
    esperando_flujo_.pop_front();
  }
}

void Conexion::leer_flujo(const std::shared_ptr<Flujo>& f, asio::mutable_buffer b, ManejoBytes h) {
  if (f->lectura) return h.completar(asio::error::already_started, 0);
  f->bufer_lectura = b;
  f->lectura = std::move(h);
  intentar_lectura(*f);
  escribir();  // the window may have opened
}

void Conexion::intentar_lectura(Flujo& f) {
  if (!f.lectura) return;
  if (f.bufer_lectura.size() == 0) return f.lectura.completar({}, 0);
  if (f.disponibles() > 0) {
    const std::size_t n = std::min(f.disponibles(), f.bufer_lectura.size());
    std::memcpy(f.bufer_lectura.data(), f.recibido.data() + f.leido, n);
    f.leido += n;
    if (f.leido == f.recibido.size()) {
      f.recibido.clear();
      f.leido = 0;
    } else if (f.leido > f.recibido.size() / 2) {
      f.recibido.erase(f.recibido.begin(), f.recibido.begin() + static_cast<std::ptrdiff_t>(f.leido));
      f.leido = 0;
    }
    // Only bytes the reader took open the window again: a slow reader holds
    // the peer back instead of filling our memory.
    if (!terminada_ && !cerrando_) {
      ngtcp2_conn_extend_max_stream_offset(conn_, f.id, n);
      ngtcp2_conn_extend_max_offset(conn_, n);
    }
    return f.lectura.completar({}, n);
  }
  if (f.fin_recibido) return f.lectura.completar(asio::error::eof, 0);
  if (f.error_lectura) return f.lectura.completar(f.error_lectura, 0);
}

void Conexion::escribir_flujo(const std::shared_ptr<Flujo>& f, asio::const_buffer b, ManejoBytes h) {
  if (f->escritura) return h.completar(asio::error::already_started, 0);
  f->bufer_escritura = b;
  f->escritura = std::move(h);
  intentar_escritura(*f);
  escribir();
}

void Conexion::intentar_escritura(Flujo& f) {
  if (!f.escritura) return;
  if (f.error_escritura) return f.escritura.completar(f.error_escritura, 0);
  if (f.fin_pedido) return f.escritura.completar(asio::error::shut_down, 0);
  if (f.bufer_escritura.size() == 0) return f.escritura.completar({}, 0);
  const std::uint64_t capacidad = ep_->transporte().bufer_envio;
  if (f.en_bufer() >= capacidad) return;  // waits for acknowledgements
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(capacidad - f.en_bufer(), f.bufer_escritura.size()));
  const auto* d = static_cast<const std::uint8_t*>(f.bufer_escritura.data());
  f.trozos.emplace_back(d, d + n);
  f.final += n;
  f.escritura.completar({}, n);
}

void Conexion::cerrar_escritura(const std::shared_ptr<Flujo>& f) {
  f->fin_pedido = true;
  escribir();
}

void Conexion::abandonar_flujo(const std::shared_ptr<Flujo>& f) {
  const bool viva = !terminada_ && !cerrando_;
  if (!f->error_lectura) {
    f->error_lectura = asio::error::operation_aborted;
    if (viva && !f->fin_recibido) ngtcp2_conn_shutdown_stream_read(conn_, f->id, 0);
  }
  if (f->escritura && !f->error_escritura) {
    f->error_escritura = asio::error::operation_aborted;
    if (viva) ngtcp2_conn_shutdown_stream_write(conn_, f->id, 0);
  }
  // A read with bytes waiting still takes them; either way it completes.
  intentar_lectura(*f);
  intentar_escritura(*f);
  if (viva) escribir();
}

}  // namespace encuentro::directa::detalle
