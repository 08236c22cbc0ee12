// A relayed session stream on loopback (viewer bridge -> test server ->
// host bridge) beside a plain loopback TCP connection: each iteration sends
// one message and reads the host's echo of it. 1 MiB messages give the
// throughput, 32 KiB (a typical frame) the per-frame round trip.
#include <benchmark/benchmark.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <thread>

#include "apoyo/cliente_prueba.hpp"
#include "apoyo/servidor_encuentro.hpp"
#include "cliente/entorno_red.hpp"
#include "llamadas/llamadas.hpp"
#include "cliente/peticiones.hpp"

namespace {

using namespace encuentro;

bool escribir(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k, n -= static_cast<std::size_t>(k);
  }
  return true;
}
bool leer(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k, n -= static_cast<std::size_t>(k);
  }
  return true;
}

// The host side sends back whatever it reads.
void eco(int fd) {
  std::vector<char> b(65536);
  for (;;) {
    ssize_t k = ::recv(fd, b.data(), b.size(), 0);
    if (k <= 0 || !escribir(fd, b.data(), static_cast<std::size_t>(k))) return;
  }
}

struct Par {
  nucleo::Descriptor visor, anfitrion;
};

Par& por_rele() {
  static Par par = [] {
    static prueba::ServidorEncuentro servidor([] {
      prueba::OpcionesServidor o;
      o.guardar_relevo = false;  // a bench moves gigabytes
      return o;
    }());
    Identidad id;
    id.id = 123456789;
    id.ficha.fill(1);
    servidor.dar_de_alta(id);
    static auto registro = prueba::pedir(servidor.servidor(), peticion_registrar(id, std::nullopt).value(), "OK");
    auto [ev, rv] = canal_unico<RespuestaLlamada>();
    llamar_equipo(servidor.servidor(), "LLAMAR 123456789 -", [] {}, true, std::move(ev));
    auto aviso = prueba::leer_mensaje(registro->conexion);
    auto [ea, ra] = canal_unico<RespuestaLlamada>();
    atender_llamada(servidor.servidor(), std::stoull(aviso->datos.substr(8)), std::move(ea));
    Par p{std::move(**rv.esperar()), std::move(**ra.esperar())};
    std::thread(eco, p.anfitrion.fd()).detach();
    return p;
  }();
  return par;
}

Par& por_tcp() {
  static Par par = [] {
    auto local = abrir_par_local().value();
    Par p{std::move(local.sesion), std::move(local.puente)};
    int plano = 0;
    ::ioctl(p.anfitrion.fd(), FIONBIO, &plano);
    std::thread(eco, p.anfitrion.fd()).detach();
    return p;
  }();
  return par;
}

void ida_y_vuelta(benchmark::State& estado, Par& par) {
  const auto n = static_cast<std::size_t>(estado.range(0));
  std::vector<char> ida(n, 'v'), vuelta(n);
  for (auto _ : estado) {
    std::thread e([&] { escribir(par.visor.fd(), ida.data(), n); });
    if (!leer(par.visor.fd(), vuelta.data(), n)) estado.SkipWithError("la sesión se cortó");
    e.join();
  }
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * n));
}

void BM_SesionRele(benchmark::State& estado) { ida_y_vuelta(estado, por_rele()); }
void BM_SesionTcp(benchmark::State& estado) { ida_y_vuelta(estado, por_tcp()); }

}  // namespace

BENCHMARK(BM_SesionRele)->Arg(32 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK(BM_SesionTcp)->Arg(32 * 1024)->Arg(1024 * 1024)->UseRealTime();
BENCHMARK_MAIN();
