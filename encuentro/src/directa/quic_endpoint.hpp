#pragma once
// The UDP side of the QUIC endpoint: one socket, datagrams read and sent in
// batches where the kernel can, a queue for sends while the socket is full,
// and the map from connection ids to connections.
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include "directa/quic.hpp"
#include "directa/quic_comun.hpp"

namespace encuentro::directa::detalle {

constexpr std::size_t BYTES_RECEPCION = 65536;

class Conexion;

class Endpoint : public std::enable_shared_from_this<Endpoint> {
 public:
  Endpoint(udp::socket socket, udp::endpoint local, std::shared_ptr<const ConfigTls> servidor, TransporteQuic t)
      : strand_(asio::make_strand(socket.get_executor())),
        socket_(std::move(socket)),
        local_(local),
        servidor_(std::move(servidor)),
        transporte_(t) {}

  asio::any_io_executor ejecutor() const { return strand_; }
  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }
  const udp::endpoint& local() const { return local_; }
  const TransporteQuic& transporte() const { return transporte_; }
  bool cerrado() const { return cerrado_; }

  void arrancar();
  void cerrar();

  // `n` bytes of datagrams of `segmento` bytes each (the last may be
  // shorter), in one system call where the kernel segments them.
  // false: they wait in the queue until the socket takes them.
  bool enviar(const std::uint8_t* d, std::size_t n, std::size_t segmento, const udp::endpoint& a);
  bool enviar(const std::uint8_t* d, std::size_t n, const udp::endpoint& a) { return enviar(d, n, n, a); }
  bool segmenta() const { return gso_; }
  bool bloqueado() const { return !cola_.empty(); }
  void esperar_escritura(std::shared_ptr<Conexion> c) { esperan_.insert(std::move(c)); }

  void registrar_cid(const std::string& cid, const std::shared_ptr<Conexion>& c) { por_cid_[cid] = c; }
  void quitar_cid(const std::string& cid) { por_cid_.erase(cid); }
  void quitar(const std::shared_ptr<Conexion>& c) {
    conexiones_.erase(c);
    esperan_.erase(c);
    std::erase(sin_aceptar_, c);
    if (cierre_pendiente_ && conexiones_.empty()) cerrar_socket();
  }

  void nueva_saliente(const std::shared_ptr<Conexion>& c);
  void aceptar(ManejoConexion h);
  void dejar_de_aceptar();

  std::weak_ptr<EndpointQuic> manija;

 private:
  void esperar_lectura();
  void leer_datagramas();
  void procesar(const std::uint8_t* d, std::size_t n, const udp::endpoint& de,
                std::vector<std::shared_ptr<Conexion>>& tocadas);
  void armar_escritura();
  void vaciar_cola();
  void entregar_aceptadas();
  std::size_t saludos_en_curso() const;
  void cerrar_socket();

  asio::strand<asio::any_io_executor> strand_;
  udp::socket socket_;
  udp::endpoint local_;
  std::shared_ptr<const ConfigTls> servidor_;
  TransporteQuic transporte_;
  bool cerrado_ = false;
  bool cierre_pendiente_ = false;  // waits for connections still delivering
  bool aceptando_ = true;

  std::map<std::string, std::shared_ptr<Conexion>> por_cid_;
  std::set<std::shared_ptr<Conexion>> conexiones_;
  std::deque<std::shared_ptr<Conexion>> sin_aceptar_;
  ManejoConexion esperando_;

  struct Envio {
    std::vector<std::uint8_t> datos;
    std::size_t segmento;
    udp::endpoint destino;
  };
  // 0, or the errno that is neither "would block" nor a lost datagram
  int mandar(const std::uint8_t* d, std::size_t n, std::size_t segmento, const udp::endpoint& a);
  std::deque<Envio> cola_;
  bool gso_ = true;
  bool gro_ = false;
  std::set<std::shared_ptr<Conexion>> esperan_;
  bool esperando_escritura_ = false;
  std::vector<std::uint8_t> bufer_rx_ = std::vector<std::uint8_t>(BYTES_RECEPCION);
};

}  // namespace encuentro::directa::detalle
