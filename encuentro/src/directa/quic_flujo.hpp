#pragma once
// One stream's buffers, both ways.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <ngtcp2/ngtcp2.h>

#include "directa/quic.hpp"
#include "directa/quic_comun.hpp"

namespace encuentro::directa::detalle {

constexpr std::size_t MAX_VECS = 16;

// One stream's buffers. Bytes written stay in `trozos` until the peer
// acknowledges them: ngtcp2 points into them for retransmission.
struct Flujo {
  explicit Flujo(std::int64_t id) : id(id) {}

  std::int64_t id;
  // sending
  std::deque<std::vector<std::uint8_t>> trozos;
  std::uint64_t base = 0;     // stream offset of trozos.front()[0]
  std::uint64_t escrito = 0;  // handed to ngtcp2
  std::uint64_t final = 0;    // taken from the writer
  bool fin_pedido = false;
  bool fin_enviado = false;
  bool bloqueado = false;  // by flow control, in this round of writing
  asio::const_buffer bufer_escritura;
  ManejoBytes escritura;
  error_code error_escritura;
  // receiving
  std::vector<std::uint8_t> recibido;
  std::size_t leido = 0;
  bool fin_recibido = false;
  asio::mutable_buffer bufer_lectura;
  ManejoBytes lectura;
  error_code error_lectura;

  std::uint64_t en_bufer() const { return final - base; }
  bool por_enviar() const {
    return !bloqueado && !error_escritura && (escrito < final || (fin_pedido && !fin_enviado));
  }
  std::size_t vecs(std::array<ngtcp2_vec, MAX_VECS>& v, std::uint64_t& total) const {
    std::size_t k = 0;
    total = 0;
    std::uint64_t inicio = base;
    for (const auto& t : trozos) {
      const std::uint64_t fin = inicio + t.size();
      if (fin > escrito) {
        const std::size_t desde = static_cast<std::size_t>(escrito > inicio ? escrito - inicio : 0);
        v[k].base = const_cast<std::uint8_t*>(t.data() + desde);
        v[k].len = t.size() - desde;
        total += v[k].len;
        if (++k == v.size()) break;
      }
      inicio = fin;
    }
    return k;
  }
  void confirmar(std::uint64_t hasta) {
    while (!trozos.empty() && base + trozos.front().size() <= hasta) {
      base += trozos.front().size();
      trozos.pop_front();
    }
  }
  std::size_t disponibles() const { return recibido.size() - leido; }
};

}  // namespace encuentro::directa::detalle
