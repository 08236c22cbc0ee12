#include "directa/stun.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <sodium.h>

#include "sistema/nombres.hpp"

namespace encuentro::directa {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;

namespace {

std::uint16_t leer16(std::span<const std::uint8_t> b, std::size_t i) {
  return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
}
std::uint32_t leer32(std::span<const std::uint8_t> b, std::size_t i) {
  return std::uint32_t{b[i]} << 24 | std::uint32_t{b[i + 1]} << 16 | std::uint32_t{b[i + 2]} << 8 | b[i + 3];
}

constexpr std::uint8_t FAMILIA_IPV4 = 1;
// How often a STUN server's name look-up is asked whether it is done.
constexpr auto SONDEO_NOMBRE = std::chrono::milliseconds(5);
constexpr std::size_t BYTES_VALOR_IPV4 = 8;

}  // namespace

std::array<std::uint8_t, BYTES_CABECERA_STUN> peticion_stun(const IdStun& id) {
  std::array<std::uint8_t, BYTES_CABECERA_STUN> p{};
  p[0] = STUN_PETICION_BINDING >> 8;
  p[1] = STUN_PETICION_BINDING & 0xff;
  // bytes 2-3: message length 0
  p[4] = STUN_COOKIE >> 24;
  p[5] = (STUN_COOKIE >> 16) & 0xff;
  p[6] = (STUN_COOKIE >> 8) & 0xff;
  p[7] = STUN_COOKIE & 0xff;
  std::copy(id.begin(), id.end(), p.begin() + 8);
  return p;
}

std::optional<IdStun> id_de_datagrama(std::span<const std::uint8_t> d) {
  if (d.size() < BYTES_CABECERA_STUN) return std::nullopt;
  IdStun id;
  std::copy_n(d.begin() + 8, BYTES_ID_STUN, id.begin());
  return id;
}

std::optional<DireccionUdp> leer_respuesta_stun(std::span<const std::uint8_t> d) {
  if (d.size() < BYTES_CABECERA_STUN) return std::nullopt;
  if (leer16(d, 0) != STUN_EXITO_BINDING || leer32(d, 4) != STUN_COOKIE) return std::nullopt;
  const std::size_t largo = leer16(d, 2);
  if (largo < 4 || d.size() < largo + BYTES_CABECERA_STUN) return std::nullopt;

  std::span<const std::uint8_t> resto = d.subspan(BYTES_CABECERA_STUN, largo);
  std::optional<DireccionUdp> mapeada;
  while (resto.size() >= 4) {
    const std::uint16_t tipo = leer16(resto, 0);
    const std::size_t v = leer16(resto, 2);
    if (v + 4 > resto.size()) return std::nullopt;
    std::span<const std::uint8_t> valor = resto.subspan(4, v);
    if (v >= BYTES_VALOR_IPV4 && valor[1] == FAMILIA_IPV4) {
      std::uint16_t puerto = leer16(valor, 2);
      std::uint32_t dir = leer32(valor, 4);
      if (tipo == STUN_XOR_MAPPED_ADDRESS) {
        return DireccionUdp(asio::ip::address_v4(dir ^ STUN_COOKIE),
                            static_cast<std::uint16_t>(puerto ^ (STUN_COOKIE >> 16)));
      }
      if (tipo == STUN_MAPPED_ADDRESS) mapeada = DireccionUdp(asio::ip::address_v4(dir), puerto);
    }
    const std::size_t paso = (v + 4 + 3) / 4 * 4;
    if (paso >= resto.size()) break;
    resto = resto.subspan(paso);
  }
  return mapeada;
}

asio::awaitable<std::optional<DireccionUdp>> resolver_stun(std::string servidor, Reloj::time_point plazo) {
  auto ex = co_await asio::this_coro::executor;
  const std::size_t dos_puntos = servidor.rfind(':');
  if (dos_puntos == std::string::npos) co_return std::nullopt;

  // Each name on a thread of its own: Asio looks every name of one run time
  // up on a single thread, so one silent name server would hold the other
  // server's name, and every later session's, behind it. That thread never
  // touches this executor (a name server may give up long after it is
  // gone): the look-up is asked about every few milliseconds instead.
  addrinfo pista{};
  pista.ai_family = AF_INET;
  pista.ai_socktype = SOCK_DGRAM;
  pista.ai_protocol = IPPROTO_UDP;
  nucleo::BusquedaNombre busqueda(servidor.substr(0, dos_puntos), servidor.substr(dos_puntos + 1), pista);
  asio::steady_timer espera(ex);
  while (!busqueda.terminada()) {
    const auto ahora = Reloj::now();
    if (ahora >= plazo) co_return std::nullopt;
    espera.expires_at(std::min(plazo, ahora + SONDEO_NOMBRE));
    error_code ec;
    co_await espera.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  auto r = busqueda.esperar(std::chrono::milliseconds(0));
  if (!r || r->codigo != 0) co_return std::nullopt;
  for (const addrinfo* a = r->lista.get(); a; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in v4;
    std::memcpy(&v4, a->ai_addr, sizeof v4);
    co_return DireccionUdp(asio::ip::address_v4(ntohl(v4.sin_addr.s_addr)), ntohs(v4.sin_port));
  }
  co_return std::nullopt;
}

asio::awaitable<std::vector<DireccionUdp>> consultar_stun(udp::socket& socket, Reloj::time_point plazo,
                                                          std::vector<std::string> servidores) {
  auto ex = co_await asio::this_coro::executor;

  // Both names resolve at once; each answer wakes the wait below.
  struct Resueltos {
    explicit Resueltos(const asio::any_io_executor& ex, std::size_t n) : aviso(ex), direcciones(n), faltan(n) {}
    asio::steady_timer aviso;
    std::vector<std::optional<DireccionUdp>> direcciones;
    std::size_t faltan;
  };
  auto resueltos = std::make_shared<Resueltos>(ex, servidores.size());
  resueltos->aviso.expires_at(Reloj::time_point::max());
  for (std::size_t i = 0; i < servidores.size(); ++i) {
    asio::co_spawn(ex, resolver_stun(servidores[i], plazo),
                   [resueltos, i](std::exception_ptr, std::optional<DireccionUdp> d) {
                     resueltos->direcciones[i] = d;
                     --resueltos->faltan;
                     resueltos->aviso.cancel();
                   });
  }
  while (resueltos->faltan > 0) {
    error_code ec;
    co_await resueltos->aviso.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  std::map<IdStun, DireccionUdp> pendientes;
  if (sodium_init() < 0) co_return std::vector<DireccionUdp>{};
  for (const auto& servidor : resueltos->direcciones) {
    if (!servidor) continue;
    IdStun id;
    randombytes_buf(id.data(), id.size());
    const auto peticion = peticion_stun(id);
    error_code ec;
    co_await socket.async_send_to(asio::buffer(peticion), *servidor, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) pendientes.emplace(id, *servidor);
  }

  std::vector<DireccionUdp> publicas;
  if (pendientes.empty()) co_return publicas;

  // The deadline cancels the receive; `fin` keeps a late timer from
  // touching the socket once this exchange is over.
  auto fin = std::make_shared<bool>(false);
  asio::steady_timer plazo_recepcion(ex, plazo);
  plazo_recepcion.async_wait([&socket, fin](error_code ec) {
    if (!ec && !*fin) {
      error_code ignorado;
      socket.cancel(ignorado);
    }
  });
  std::array<std::uint8_t, BYTES_RECEPCION_STUN> bufer;
  while (!pendientes.empty() && Reloj::now() < plazo) {
    udp::endpoint remitente;
    error_code ec;
    std::size_t n = co_await socket.async_receive_from(asio::buffer(bufer), remitente,
                                                       asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    std::span<const std::uint8_t> datagrama(bufer.data(), n);
    auto id = id_de_datagrama(datagrama);
    if (!id) continue;
    if (pendientes.erase(*id) == 0) continue;
    auto publica = leer_respuesta_stun(datagrama);
    if (publica && std::find(publicas.begin(), publicas.end(), *publica) == publicas.end()) {
      publicas.push_back(*publica);
    }
  }
  *fin = true;
  plazo_recepcion.cancel();
  co_return publicas;
}

}  // namespace encuentro::directa
