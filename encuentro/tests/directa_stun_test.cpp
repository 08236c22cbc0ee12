#include <utility>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "apoyo/aparejo.hpp"
#include "apoyo/coturn.hpp"
#include "apoyo/nombres_aislados.hpp"
#include "directa/stun.hpp"

namespace encuentro::directa {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// --- building replies --------------------------------------------------------

void poner16(Bytes& b, std::uint16_t v) {
  b.push_back(v >> 8);
  b.push_back(v & 0xff);
}
void poner32(Bytes& b, std::uint32_t v) {
  poner16(b, v >> 16);
  poner16(b, v & 0xffff);
}

Bytes atributo_ipv4(std::uint16_t tipo, const char* direccion, std::uint16_t puerto, bool xor_) {
  Bytes a;
  poner16(a, tipo);
  poner16(a, 8);
  a.push_back(0);
  a.push_back(1);
  std::uint32_t ip = asio::ip::make_address_v4(direccion).to_uint();
  poner16(a, xor_ ? puerto ^ 0x2112 : puerto);
  poner32(a, xor_ ? ip ^ STUN_COOKIE : ip);
  return a;
}

Bytes atributo_ipv6(std::uint16_t tipo) {
  Bytes a;
  poner16(a, tipo);
  poner16(a, 20);
  a.push_back(0);
  a.push_back(2);
  poner16(a, 1234);
  for (int i = 0; i < 16; ++i) a.push_back(static_cast<std::uint8_t>(i));
  return a;
}

Bytes respuesta(const IdStun& id, std::vector<Bytes> atributos, std::uint16_t tipo = STUN_EXITO_BINDING,
                std::uint32_t cookie = STUN_COOKIE) {
  Bytes cuerpo;
  for (auto& a : atributos) cuerpo.insert(cuerpo.end(), a.begin(), a.end());
  Bytes d;
  poner16(d, tipo);
  poner16(d, static_cast<std::uint16_t>(cuerpo.size()));
  poner32(d, cookie);
  d.insert(d.end(), id.begin(), id.end());
  d.insert(d.end(), cuerpo.begin(), cuerpo.end());
  return d;
}

DireccionUdp dir(const char* ip, std::uint16_t puerto) { return {asio::ip::make_address(ip), puerto}; }

TEST(PeticionStun, VeinteBytes) {
  IdStun id;
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xa0 + i);
  const auto p = peticion_stun(id);
  const Bytes esperada = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 0xa0, 0xa1,
                          0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab};
  EXPECT_EQ(Bytes(p.begin(), p.end()), esperada);
}

TEST(LeerRespuestaStun, Tabla) {
  const IdStun id{};
  const Bytes xor_ = atributo_ipv4(STUN_XOR_MAPPED_ADDRESS, "203.0.113.7", 4000, true);
  const Bytes plano = atributo_ipv4(STUN_MAPPED_ADDRESS, "198.51.100.1", 5000, false);
  const Bytes plano2 = atributo_ipv4(STUN_MAPPED_ADDRESS, "198.51.100.2", 5002, false);
  Bytes desconocido;
  poner16(desconocido, 0x8022);
  poner16(desconocido, 5);  // padded to 8
  desconocido.insert(desconocido.end(), {'a', 'b', 'c', 'd', 'e', 0, 0, 0});
  Bytes truncado;
  poner16(truncado, STUN_XOR_MAPPED_ADDRESS);
  poner16(truncado, 40);
  truncado.insert(truncado.end(), 8, 0);

  Bytes corta_l = respuesta(id, {xor_});
  corta_l.resize(corta_l.size() - 1);  // declared length longer than the datagram
  Bytes l_pequena = respuesta(id, {});
  l_pequena.insert(l_pequena.end(), {0, 0});
  l_pequena[3] = 2;

  struct Caso {
    const char* nombre;
    Bytes datagrama;
    std::optional<DireccionUdp> esperada;
  };
  const Caso casos[] = {
      {"xor y plano", respuesta(id, {plano, xor_}), dir("203.0.113.7", 4000)},
      {"xor antes que plano", respuesta(id, {xor_, plano}), dir("203.0.113.7", 4000)},
      {"solo plano", respuesta(id, {plano}), dir("198.51.100.1", 5000)},
      {"el último plano gana", respuesta(id, {plano, plano2}), dir("198.51.100.2", 5002)},
      {"atributo desconocido con relleno", respuesta(id, {desconocido, plano}), dir("198.51.100.1", 5000)},
      {"solo IPv6", respuesta(id, {atributo_ipv6(STUN_XOR_MAPPED_ADDRESS), atributo_ipv6(STUN_MAPPED_ADDRESS)}),
       std::nullopt},
      {"cookie mala", respuesta(id, {xor_}, STUN_EXITO_BINDING, 0x2112A443), std::nullopt},
      {"tipo de error", respuesta(id, {xor_}, 0x0111), std::nullopt},
      {"petición en vez de respuesta", respuesta(id, {xor_}, STUN_PETICION_BINDING), std::nullopt},
      {"atributo truncado", respuesta(id, {plano, truncado}), std::nullopt},
      {"longitud más allá del datagrama", corta_l, std::nullopt},
      {"longitud menor que 4", l_pequena, std::nullopt},
      {"sin atributos", respuesta(id, {}), std::nullopt},
      {"datagrama corto", Bytes{'v', 'u', 'r', 'n', 'o'}, std::nullopt},
      {"vacío", Bytes{}, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(leer_respuesta_stun(c.datagrama), c.esperada) << c.nombre;
  EXPECT_FALSE(id_de_datagrama(Bytes{'v', 'u', 'r', 'n', 'o'}));
  EXPECT_TRUE(id_de_datagrama(respuesta(id, {})));
}

// --- the exchange on a real socket ------------------------------------------

template <class T>
T correr(asio::io_context& io, asio::awaitable<T> tarea) {
  std::optional<T> r;
  asio::co_spawn(io, std::move(tarea), [&](std::exception_ptr e, T v) {
    if (e) std::rethrow_exception(e);
    r = std::move(v);
    io.stop();  // the responders keep the loop busy
  });
  io.run();
  io.restart();
  return std::move(*r);
}

// A STUN server of our own on loopback that answers each request through a
// script, to reach the cases a real server never produces.
class Respondedor {
 public:
  using Guion = std::function<std::vector<Bytes>(const IdStun& id, const udp::endpoint& remitente)>;

  Respondedor(asio::io_context& io, Guion guion)
      : socket_(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)), guion_(std::move(guion)) {
    recibir();
  }
  std::string texto() const { return "127.0.0.1:" + std::to_string(socket_.local_endpoint().port()); }
  const std::vector<Bytes>& peticiones() const { return peticiones_; }
  void cerrar() { socket_.close(); }

 private:
  void recibir() {
    socket_.async_receive_from(asio::buffer(bufer_), remitente_, [this](boost::system::error_code ec, std::size_t n) {
      if (ec) return;
      Bytes p(bufer_.begin(), bufer_.begin() + n);
      peticiones_.push_back(p);
      if (auto id = id_de_datagrama(p)) {
        for (const Bytes& d : guion_(*id, remitente_)) socket_.send_to(asio::buffer(d), remitente_);
      }
      recibir();
    });
  }

  udp::socket socket_;
  Guion guion_;
  std::array<std::uint8_t, 1500> bufer_{};
  udp::endpoint remitente_;
  std::vector<Bytes> peticiones_;
};

IdStun otro_id(IdStun id) {
  id[0] ^= 0xff;
  return id;
}

struct ConsultarStun : ::testing::Test {
  asio::io_context io;
  udp::socket socket{io, udp::endpoint(asio::ip::address_v4::any(), 0)};
  Reloj::time_point plazo() const { return Reloj::now() + 500ms; }
};

TEST_F(ConsultarStun, UnaPeticionPorServidorConIdsDistintosYSinRepetidas) {
  auto guion = [](const IdStun& id, const udp::endpoint&) {
    return std::vector<Bytes>{respuesta(id, {atributo_ipv4(STUN_XOR_MAPPED_ADDRESS, "203.0.113.7", 4000, true)})};
  };
  Respondedor a(io, guion), b(io, guion);
  auto publicas = correr(io, consultar_stun(socket, plazo(), {a.texto(), b.texto()}));
  EXPECT_EQ(publicas, std::vector<DireccionUdp>{dir("203.0.113.7", 4000)});
  ASSERT_EQ(a.peticiones().size(), 1u);
  ASSERT_EQ(b.peticiones().size(), 1u);
  EXPECT_EQ(a.peticiones()[0].size(), BYTES_CABECERA_STUN);
  EXPECT_NE(id_de_datagrama(a.peticiones()[0]), id_de_datagrama(b.peticiones()[0]));
}

TEST_F(ConsultarStun, IgnoraIdsAjenosDatagramasCortosYRespuestasRepetidas) {
  Respondedor a(io, [](const IdStun& id, const udp::endpoint&) {
    return std::vector<Bytes>{
        Bytes{'v', 'u', 'r', 'n', 'o'},
        respuesta(otro_id(id), {atributo_ipv4(STUN_XOR_MAPPED_ADDRESS, "192.0.2.99", 9, true)}),
        respuesta(id, {atributo_ipv4(STUN_XOR_MAPPED_ADDRESS, "203.0.113.7", 4000, true)}),
        respuesta(id, {atributo_ipv4(STUN_XOR_MAPPED_ADDRESS, "192.0.2.98", 8, true)}),
    };
  });
  // The second server answers first with a bad cookie: its id is used up and
  // its correct answer afterwards counts for nothing.
  Respondedor b(io, [](const IdStun& id, const udp::endpoint&) {
    return std::vector<Bytes>{
        respuesta(id, {atributo_ipv4(STUN_XOR_MAPPED_ADDRESS, "192.0.2.97", 7, true)}, STUN_EXITO_BINDING, 1),
        respuesta(id, {atributo_ipv4(STUN_XOR_MAPPED_ADDRESS, "192.0.2.96", 6, true)}),
    };
  });
  auto publicas = correr(io, consultar_stun(socket, plazo(), {a.texto(), b.texto()}));
  EXPECT_EQ(publicas, std::vector<DireccionUdp>{dir("203.0.113.7", 4000)});
}

// Names are looked up in a child with namespaces of its own, where only
// its hosts file answers, or a name server that never does: no query
// leaves this machine's loopback.
std::string en_hijo(const std::string& hosts, ::prueba::Dns dns, const std::function<std::string()>& prueba) {
  auto r = ::prueba::en_hijo_aislado(hosts, dns, prueba);
  return r ? *r : std::string("sin aparejo");
}

TEST(ConsultarStunNombres, ServidoresQueNoResuelvenONoContestanNoAportanNada) {
  auto leido = en_hijo("127.0.0.1 localhost\n", ::prueba::Dns::Ninguno, [] {
    asio::io_context io;
    udp::socket socket{io, udp::endpoint(asio::ip::address_v4::any(), 0)};
    Respondedor mudo(io, [](const IdStun&, const udp::endpoint&) { return std::vector<Bytes>{}; });
    Respondedor bueno(io, [](const IdStun& id, const udp::endpoint&) {
      return std::vector<Bytes>{respuesta(id, {atributo_ipv4(STUN_MAPPED_ADDRESS, "198.51.100.1", 5000, false)})};
    });
    const auto inicio = Reloj::now();
    auto publicas = correr(io, consultar_stun(socket, inicio + 300ms,
                                              {"nombre-que-no-existe.prueba:3478", mudo.texto(), bueno.texto(),
                                               "sin-puerto"}));
    // The silent server is waited for until the deadline.
    if (Reloj::now() < inicio + 300ms) return std::string("antes del plazo");
    if (publicas != std::vector<DireccionUdp>{dir("198.51.100.1", 5000)}) return std::string("otras direcciones");
    return std::string("bien");
  });
  if (leido == "sin aparejo") SALTAR_SIN_APAREJO("no mount or network namespace here");
  EXPECT_EQ(leido, "bien");
}

TEST(ConsultarStunNombres, SinServidoresTerminaEnSeguidaSinNada) {
  auto leido = en_hijo("127.0.0.1 localhost\n", ::prueba::Dns::Ninguno, [] {
    asio::io_context io;
    udp::socket socket{io, udp::endpoint(asio::ip::address_v4::any(), 0)};
    auto publicas = correr(io, consultar_stun(socket, Reloj::now() + 500ms, {"nombre-que-no-existe.prueba:3478"}));
    return std::string(publicas.empty() ? "vacia" : "con direcciones");
  });
  if (leido == "sin aparejo") SALTAR_SIN_APAREJO("no mount or network namespace here");
  EXPECT_EQ(leido, "vacia");
}

// Look-ups run side by side: while one name waits on a name server that
// never answers, another, from the hosts file, is answered at once instead
// of waiting behind it until its own deadline.
TEST(ConsultarStunNombres, UnNombreMudoNoDetieneAlOtro) {
  auto leido = en_hijo("127.0.0.1 localhost\n127.0.0.1 cercano.prueba\n", ::prueba::Dns::Mudo, [] {
    asio::io_context io;
    asio::co_spawn(io, resolver_stun("mudo.prueba:3478", Reloj::now() + 60s), asio::detached);
    auto despues = [&]() -> asio::awaitable<std::optional<DireccionUdp>> {
      asio::steady_timer pausa(io, 50ms);  // the silent look-up goes first
      co_await pausa.async_wait(asio::use_awaitable);
      co_return co_await resolver_stun("cercano.prueba:3478", Reloj::now() + 3s);
    };
    auto d = correr(io, despues());
    return std::string(d && *d == dir("127.0.0.1", 3478) ? "bien" : "sin respuesta");
  });
  if (leido == "sin aparejo") SALTAR_SIN_APAREJO("no mount or network namespace here");
  EXPECT_EQ(leido, "bien");
}

TEST(ResolverStun, PrimeraDireccionIpv4) {
  asio::io_context io;
  auto d = correr(io, resolver_stun("localhost:3478", Reloj::now() + 2s));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->address().is_v4());
  EXPECT_EQ(d->port(), 3478);
  EXPECT_FALSE(correr(io, resolver_stun("localhost", Reloj::now() + 2s)));
}

// --- against a real STUN server ----------------------------------------------

TEST(ConsultarStunCoturn, ElServidorRealDaLaDireccionDelSocket) {
  prueba::Coturn coturn;
  if (!coturn.lanzado()) SALTAR_SIN_APAREJO("turnserver (package coturn) is not installed");
  asio::io_context io;
  udp::socket socket(io, udp::endpoint(asio::ip::address_v4::any(), 0));
  const std::string servidor = coturn.servidor();
  // The server takes a moment to listen; each round is one real exchange.
  std::vector<DireccionUdp> publicas;
  for (int intento = 0; intento < 50 && publicas.empty(); ++intento) {
    publicas = correr(io, consultar_stun(socket, Reloj::now() + 100ms, {servidor}));
  }
  EXPECT_EQ(publicas, std::vector<DireccionUdp>{dir("127.0.0.1", socket.local_endpoint().port())});
}

}  // namespace
}  // namespace encuentro::directa
