// The network of the end-to-end suite, held for as long as its standard
// input stays open: one namespace per machine ("anfitrion", "visor") on a
// bridge with no way out, and on the bridge the rendezvous test server, the
// account double and a STUN server. Prints one JSON line: the namespaces,
// the addresses and the servers, or {"falta": <why>} when namespaces cannot
// be made here.
//
// A program finds the account service on its rendezvous server's own
// address, so both doubles answer on one TLS address of the bridge: a front
// with a certificate for 10.77.0.1 (its CA written to a file the suite
// hands to the programs) sends requests under "/api" to the account double
// and every other connection to the rendezvous double.
//
// On standard input, "directo 1" / "directo 0" switches the direct path for
// the calls joined from then on; each line is answered "ok".
#include <array>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "apoyo/certificados.hpp"
#include "apoyo/espacios_red.hpp"
#include "apoyo/modelo_cuentas.hpp"
#include "apoyo/servicio_cuentas.hpp"
#include "apoyo/servidor_encuentro.hpp"

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using asio::ip::tcp;
using boost::system::error_code;

constexpr const char* CORREO = "ana@correo.prueba";
constexpr const char* CLAVE = "clave-de-ana-1";

// Copies bytes one way until either side ends, then shuts both.
template <class De, class A>
void bombear(std::shared_ptr<De> de, std::shared_ptr<A> a, std::shared_ptr<std::array<char, 65536>> b) {
  de->async_read_some(asio::buffer(*b), [de, a, b](error_code ec, std::size_t n) {
    if (ec) {
      error_code e;
      a->lowest_layer().shutdown(tcp::socket::shutdown_both, e);
      de->lowest_layer().shutdown(tcp::socket::shutdown_both, e);
      return;
    }
    asio::async_write(*a, asio::buffer(b->data(), n), [de, a, b](error_code ec, std::size_t) {
      if (ec) {
        error_code e;
        de->lowest_layer().shutdown(tcp::socket::shutdown_both, e);
        return;
      }
      bombear(de, a, b);
    });
  });
}

using Tls = ssl::stream<tcp::socket>;

template <class Destino>
void unir(std::shared_ptr<Tls> cliente, std::shared_ptr<Destino> destino, std::shared_ptr<std::string> cabeza) {
  asio::async_write(*destino, asio::buffer(*cabeza), [cliente, destino, cabeza](error_code ec, std::size_t) {
    if (ec) return;
    bombear(cliente, destino, std::make_shared<std::array<char, 65536>>());
    bombear(destino, cliente, std::make_shared<std::array<char, 65536>>());
  });
}

class Frente {
 public:
  // Runs on the calling thread's namespace: made and run from there.
  Frente(asio::io_context& io, const prueba::Certificados& propio, std::uint16_t encuentro, std::uint16_t cuentas,
         const std::string& ca_cuentas)
      : io_(io), encuentro_(encuentro), cuentas_(cuentas), aceptor_(io, {asio::ip::make_address(prueba::IP_LAN), 0}) {
    servidor_.use_certificate_chain(asio::buffer(propio.certificado));
    servidor_.use_private_key(asio::buffer(propio.llave), ssl::context::pem);
    cliente_.add_certificate_authority(asio::buffer(ca_cuentas));
    cliente_.set_verify_mode(ssl::verify_peer);
    aceptar();
  }
  std::uint16_t puerto() const { return aceptor_.local_endpoint().port(); }

 private:
  void aceptar() {
    aceptor_.async_accept([this](error_code ec, tcp::socket s) {
      if (ec) return;
      // Relayed frames must not wait for delayed acknowledgements here either.
      error_code e;
      s.set_option(tcp::no_delay(true), e);
      auto cliente = std::make_shared<Tls>(std::move(s), servidor_);
      cliente->async_handshake(ssl::stream_base::server, [this, cliente](error_code ec) {
        if (!ec) leer_cabeza(cliente);
      });
      aceptar();
    });
  }

  void leer_cabeza(std::shared_ptr<Tls> cliente) {
    auto cabeza = std::make_shared<std::string>();
    asio::async_read_until(*cliente, asio::dynamic_buffer(*cabeza), "\r\n\r\n",
                           [this, cliente, cabeza](error_code ec, std::size_t) {
                             if (ec) return;
                             // "GET /api/... HTTP/1.1": the path after the first space.
                             auto espacio = cabeza->find(' ');
                             bool api = espacio != std::string::npos && cabeza->compare(espacio + 1, 4, "/api") == 0;
                             api ? a_cuentas(cliente, cabeza) : a_encuentro(cliente, cabeza);
                           });
  }

  void a_encuentro(std::shared_ptr<Tls> cliente, std::shared_ptr<std::string> cabeza) {
    auto destino = std::make_shared<tcp::socket>(io_);
    destino->async_connect({asio::ip::make_address(prueba::IP_LAN), encuentro_},
                           [cliente, destino, cabeza](error_code ec) {
                             if (ec) return;
                             error_code e;
                             destino->set_option(tcp::no_delay(true), e);
                             unir(cliente, destino, cabeza);
                           });
  }

  void a_cuentas(std::shared_ptr<Tls> cliente, std::shared_ptr<std::string> cabeza) {
    auto destino = std::make_shared<Tls>(io_, cliente_);
    destino->lowest_layer().async_connect(
        {asio::ip::make_address("127.0.0.1"), cuentas_}, [cliente, destino, cabeza](error_code ec) {
          if (ec) return;
          SSL_set_tlsext_host_name(destino->native_handle(), "localhost");
          SSL_set1_host(destino->native_handle(), "localhost");
          destino->async_handshake(ssl::stream_base::client, [cliente, destino, cabeza](error_code ec) {
            if (!ec) unir(cliente, destino, cabeza);
          });
        });
  }

  asio::io_context& io_;
  std::uint16_t encuentro_, cuentas_;
  ssl::context servidor_{ssl::context::tls_server};
  ssl::context cliente_{ssl::context::tls_client};
  tcp::acceptor aceptor_;
};

}  // namespace

int main() {
  prueba::EspaciosRed red;
  if (auto falta = red.crear_lan({"anfitrion", "visor"})) {
    std::cout << nlohmann::json{{"falta", *falta}}.dump() << std::endl;
    return 0;
  }
  const prueba::Certificados propio = prueba::crear_certificados(prueba::IP_LAN);
  const std::string ruta_ca = "/tmp/vurno-extremo-ca-" + std::to_string(getpid()) + ".pem";
  std::ofstream(ruta_ca) << propio.ca;

  // Made from threads inside the bridge's namespace, so their sockets live there.
  std::optional<prueba::ServidorEncuentro> encuentro;
  std::optional<prueba::ServicioCuentas> cuentas;
  std::optional<prueba::ModeloCuentas> modelo;
  asio::io_context io;
  auto trabajo = asio::make_work_guard(io);
  std::optional<Frente> frente;
  std::string fallo;
  std::thread([&] {
    if (!prueba::entrar_en(red.ns("red"))) {
      fallo = "cannot enter " + red.ns("red");
      return;
    }
    prueba::OpcionesServidor opciones;
    opciones.direccion = prueba::IP_LAN;
    opciones.directo = true;
    opciones.guardar_relevo = false;
    opciones.alta_libre = true;
    // Passes are what the account double issues; a call without one goes
    // back to the viewer as an account matter.
    opciones.pase_valido = [](const std::string& pase) { return pase.starts_with("pase-"); };
    encuentro.emplace(opciones);
    cuentas.emplace();
    modelo.emplace(*cuentas);
    prueba::CuentaModelo ana;
    ana.correo = CORREO;
    ana.clave = CLAVE;
    modelo->agregar_cuenta(ana);
  }).join();
  if (!encuentro) {
    std::cout << nlohmann::json{{"falta", fallo}}.dump() << std::endl;
    return 0;
  }
  std::promise<bool> hecho;
  std::thread red_frente([&] {
    if (!prueba::entrar_en(red.ns("red"))) return hecho.set_value(false);
    frente.emplace(io, propio, encuentro->puerto(), cuentas->puerto(), cuentas->ca());
    hecho.set_value(true);
    io.run();
  });
  if (!hecho.get_future().get()) {
    red_frente.join();
    std::cout << nlohmann::json{{"falta", "cannot enter " + red.ns("red")}}.dump() << std::endl;
    return 0;
  }
  std::cout << nlohmann::json{{"anfitrion", red.ns("anfitrion")},
                              {"visor", red.ns("visor")},
                              {"ip_anfitrion", "10.77.0.2"},
                              {"ip_visor", "10.77.0.3"},
                              {"encuentro", encuentro->servidor()},
                              {"servidor", "wss://" + std::string(prueba::IP_LAN) + ":" + std::to_string(frente->puerto())},
                              {"ca", ruta_ca},
                              {"correo", CORREO},
                              {"clave", CLAVE},
                              {"stun", std::string(prueba::IP_LAN) + ":3478"}}
                   .dump()
            << std::endl;
  std::string linea;
  while (std::getline(std::cin, linea)) {
    if (linea == "directo 1" || linea == "directo 0") encuentro->directo(linea == "directo 1");
    std::cout << "ok" << std::endl;
  }
  trabajo.reset();
  io.stop();
  red_frente.join();
  std::remove(ruta_ca.c_str());
  return 0;
}
