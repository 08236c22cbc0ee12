// Frames from the back end to the page through the window's own bridge (the
// "cuadros" channel behind the frame bound), in the real web engine on a
// private Xvfb:
//   BM_CanalPagina/<KB>: messages sent back to back (key units, which the
//     bound never drops): bytes and messages per second reaching the page's
//     handler, from the first send to the last arrival; through the web
//     process's extension, the way the window takes.
//   BM_CanalPaginaPedidos/<KB>, BM_CanalPaginaPedidos60/<KB>: the same
//     without the extension, through the page's fetches of our scheme.
//   BM_SocketLocal/<KB>: the same bytes through one local socket.
//   BM_CanalPagina60/<KB>: pictures at 60 a second: how many reach the
//     handler per second and the p50/p99 time from send to handler.
//   BM_DibujarPagina/<codec>: 1600x900 frames of a moving desktop, encoded
//     live by our encoders (1 JPEG, 2 H.264 at 3000 kbit/s) and sent at up to
//     60 a second through the session view: frames drawn per second, the
//     share of the sent frames drawn and the engine's CPU per frame drawn
//     (its web, network and other processes; the X server left out).
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "apoyo/xvfb.hpp"
#include "codificar/codificador.hpp"
#include "motor/motor_pagina.hpp"
#include "ventana/puente.hpp"

namespace {

using nlohmann::json;

prueba::Xvfb* pantalla() {
  static prueba::Xvfb* x = [] {
    auto p = prueba::Xvfb::iniciar();
    if (!p) return static_cast<prueba::Xvfb*>(nullptr);
    setenv("DISPLAY", p->nombre().c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) return static_cast<prueba::Xvfb*>(nullptr);
    return p.release();
  }();
  return x;
}

double ahora_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

// Kind byte, message number, send time (ms since 1970), then filler.
nucleo::Bytes mensaje(std::uint8_t tipo, std::uint32_t n, std::size_t largo) {
  nucleo::Bytes b(std::max<std::size_t>(largo, 13), static_cast<std::uint8_t>(n * 31));
  b[0] = tipo;
  std::memcpy(&b[1], &n, 4);
  double t = ahora_ms();
  std::memcpy(&b[5], &t, 8);
  return b;
}

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The sender thread holds the page's channels: it ends before the bridge.
prueba::PaginaMotor pagina_banco(std::function<bool(app::Llamada&, app::Puente&)> comando, std::thread& envio,
                                 bool extension = true) {
  return {VURNO_UI, VURNO_BANCO_DATOS, "sesion_bench.html", std::move(comando),
          [&envio] {
            if (envio.joinable()) envio.join();
          },
          extension};
}

// `fps` 0: back to back, as key units (which the bound never drops), for
// the throughput; else pictures at that rate (the bound keeps the newest).
void canal_pagina(benchmark::State& state, int fps, bool extension = true) {
  if (!pantalla()) {
    state.SkipWithError("sin Xvfb o sin GTK");
    return;
  }
  const std::size_t largo = static_cast<std::size_t>(state.range(0)) * 1024;
  const std::uint32_t cantidad = fps > 0 ? static_cast<std::uint32_t>(fps) * 3 : 200;
  std::vector<double> latencias;
  double recibidos = 0, segundos = 0;
  for (auto _ : state) {
    std::thread envio;
    auto comando = [&](app::Llamada& l, app::Puente& puente) {
      if (l.nombre != "banco_cuadros") return false;
      auto canal = puente.canal(l.argumentos["canal"], app::TipoCanal::Binario);
      l.respuesta.responder(nullptr);
      envio = std::thread([canal, largo, fps, cantidad] {
        auto paso = std::chrono::microseconds(fps > 0 ? 1000000 / fps : 0);
        auto siguiente = std::chrono::steady_clock::now();
        for (std::uint32_t n = 0; n < cantidad; ++n) {
          canal->enviar_bytes(mensaje(fps > 0 ? 0 : 2, n, largo));
          siguiente += paso;
          std::this_thread::sleep_until(siguiente);
        }
      });
      return true;
    };
    json r = prueba::correr_en_motor(pagina_banco(comando, envio, extension),
                                     {{"modo", "canal"}, {"cantidad", cantidad}, {"plazo", 20000}}, {}, 60);
    if (r.contains("excepcion")) {
      state.SkipWithError(r["excepcion"].dump().c_str());
      return;
    }
    const auto& ll = r["llegadas"];
    if (ll.size() < 2) {
      state.SkipWithError("no llegó casi nada");
      return;
    }
    for (const auto& x : ll) latencias.push_back(x[1].get<double>());
    // From the first send to the last arrival.
    double primer_envio = ll.front()[2].get<double>() - ll.front()[1].get<double>();
    double tramo = (ll.back()[2].get<double>() - primer_envio) / 1000.0;
    state.SetIterationTime(tramo);
    recibidos += static_cast<double>(ll.size());
    segundos += tramo;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(recibidos) * static_cast<std::int64_t>(largo));
  state.counters["cuadros_por_s"] = segundos > 0 ? recibidos / segundos : 0;
  state.counters["p50_ms"] = percentil(latencias, 0.50);
  state.counters["p99_ms"] = percentil(latencias, 0.99);
  state.counters["perdidos"] = static_cast<double>(state.iterations()) * cantidad - recibidos;
}

void BM_CanalPagina(benchmark::State& state) { canal_pagina(state, 0); }
BENCHMARK(BM_CanalPagina)->ArgNames({"KB"})->Arg(50)->Arg(300)->Iterations(2)->UseManualTime();

void BM_CanalPagina60(benchmark::State& state) { canal_pagina(state, 60); }
BENCHMARK(BM_CanalPagina60)->ArgNames({"KB"})->Arg(50)->Arg(300)->Iterations(2)->UseManualTime();

void BM_CanalPaginaPedidos(benchmark::State& state) { canal_pagina(state, 0, false); }
BENCHMARK(BM_CanalPaginaPedidos)->ArgNames({"KB"})->Arg(50)->Arg(300)->Iterations(2)->UseManualTime();

void BM_CanalPaginaPedidos60(benchmark::State& state) { canal_pagina(state, 60, false); }
BENCHMARK(BM_CanalPaginaPedidos60)->ArgNames({"KB"})->Arg(300)->Iterations(2)->UseManualTime();

// The same messages through one local socket: 4-byte length, then bytes.
void BM_SocketLocal(benchmark::State& state) {
  const std::size_t largo = static_cast<std::size_t>(state.range(0)) * 1024;
  const std::uint32_t cantidad = 200;
  int par[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, par) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  double recibidos = 0, segundos = 0;
  for (auto _ : state) {
    std::thread lector([&] {
      std::vector<std::uint8_t> b(largo + 4);
      for (std::uint32_t n = 0; n < cantidad; ++n) {
        std::size_t hecho = 0;
        while (hecho < b.size()) {
          ssize_t k = ::read(par[1], b.data() + hecho, b.size() - hecho);
          if (k <= 0) return;
          hecho += static_cast<std::size_t>(k);
        }
      }
    });
    auto t0 = std::chrono::steady_clock::now();
    for (std::uint32_t n = 0; n < cantidad; ++n) {
      auto m = mensaje(2, n, largo);
      std::uint32_t l = static_cast<std::uint32_t>(m.size());
      std::vector<std::uint8_t> todo(4 + m.size());
      std::memcpy(todo.data(), &l, 4);
      std::memcpy(todo.data() + 4, m.data(), m.size());
      std::size_t hecho = 0;
      while (hecho < todo.size()) {
        ssize_t k = ::write(par[0], todo.data() + hecho, todo.size() - hecho);
        if (k <= 0) break;
        hecho += static_cast<std::size_t>(k);
      }
    }
    lector.join();
    double tramo = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(tramo);
    segundos += tramo;
    recibidos += cantidad;
  }
  ::close(par[0]);
  ::close(par[1]);
  state.SetBytesProcessed(static_cast<std::int64_t>(recibidos) * static_cast<std::int64_t>(largo));
  state.counters["cuadros_por_s"] = recibidos / segundos;
}
BENCHMARK(BM_SocketLocal)->ArgNames({"KB"})->Arg(50)->Arg(300)->Iterations(2)->UseManualTime();

// A desktop-like 1600x900 picture: a gradient background and a window of
// text-like lines that moves with `n`; every 30th picture its text changes.
class Escritorio {
 public:
  static constexpr std::uint32_t ANCHO = 1600, ALTO = 900, VANCHO = 800, VALTO = 560;

  Escritorio() : fondo_(std::size_t{ANCHO} * ALTO * 4) {
    for (std::uint32_t y = 0; y < ALTO; ++y)
      for (std::uint32_t x = 0; x < ANCHO; ++x) {
        auto* p = &fondo_[(std::size_t{y} * ANCHO + x) * 4];
        p[0] = 16, p[1] = static_cast<std::uint8_t>(40 + y / 12), p[2] = 60, p[3] = 255;
      }
  }

  nucleo::Imagen imagen(std::uint32_t n) {
    if (n / 30 != pagina_ || texto_.empty()) llenar_texto(n / 30);
    nucleo::Imagen im;
    im.ancho = ANCHO;
    im.alto = ALTO;
    im.orden = nucleo::ORDEN_RGBA;
    im.pixeles.assign(fondo_.begin(), fondo_.end());
    const std::uint32_t x0 = 100 + (n * 12) % 600, y0 = 80 + (n * 5) % 200;
    for (std::uint32_t y = 0; y < VALTO; ++y)
      std::memcpy(&im.pixeles[(std::size_t{y0 + y} * ANCHO + x0) * 4], &texto_[std::size_t{y} * VANCHO * 4],
                  VANCHO * 4);
    return im;
  }

 private:
  void llenar_texto(std::uint32_t pagina) {
    pagina_ = pagina;
    texto_.resize(std::size_t{VANCHO} * VALTO * 4);
    for (std::uint32_t y = 0; y < VALTO; ++y)
      for (std::uint32_t x = 0; x < VANCHO; ++x) {
        std::uint32_t h = (x / 3 * 73856093u) ^ (y * 19349663u) ^ (pagina * 83492791u);
        h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
        std::uint8_t v = (y % 18 < 12 && (h & 255) > 150) ? 20 : 235;
        auto* p = &texto_[(std::size_t{y} * VANCHO + x) * 4];
        p[0] = p[1] = p[2] = v, p[3] = 255;
      }
  }

  std::vector<std::uint8_t> fondo_, texto_;
  std::uint32_t pagina_ = 0;
};

nucleo::Bytes con_tipo(const nucleo::Codificado& c) {
  if (auto* h = std::get_if<nucleo::codificado::H264>(&c)) {
    nucleo::Bytes b{static_cast<std::uint8_t>(h->clave ? 2 : 1)};
    b.insert(b.end(), h->datos.begin(), h->datos.end());
    return b;
  }
  if (auto* j = std::get_if<nucleo::codificado::Jpeg>(&c)) {
    nucleo::Bytes b{0};
    b.insert(b.end(), j->jpeg.begin(), j->jpeg.end());
    return b;
  }
  return {};
}

void BM_DibujarPagina(benchmark::State& state) {
  if (!pantalla()) {
    state.SkipWithError("sin Xvfb o sin GTK");
    return;
  }
  const bool h264 = state.range(0) == 2;
  const std::uint32_t cantidad = 180;
  double bytes = 0, enviados = 0, claves_enviadas = 0;
  double dibujados = 0, segundos = 0, cpu = 0, claves = 0, segundos_envio = 0;
  for (auto _ : state) {
    std::thread envio;
    double cpu_antes = 0, cpu_despues = 0;
    std::atomic<int> pedidos{0};
    auto comando = [&](app::Llamada& l, app::Puente& puente) {
      if (l.nombre == "pedir_clave" || l.nombre == "entrada" || l.nombre == "desconectar") {
        if (l.nombre == "pedir_clave") ++pedidos;  // the sender makes the next one a key frame
        l.respuesta.responder(nullptr);
        return true;
      }
      if (l.nombre != "conectar") return false;
      auto canal = puente.canal(l.argumentos["cuadros"], app::TipoCanal::Binario);
      auto fin = puente.canal(l.argumentos["fin"], app::TipoCanal::Json);
      bool con_h264 = h264 && (l.argumentos.value("codecs", 1) & 2);
      l.respuesta.responder({{"nombre", "banco"}, {"ancho", 1600}, {"alto", 900}, {"porServidor", false},
                             {"codec", con_h264 ? "h264" : "jpeg"}, {"archivos", false}, {"ctrlAltSupr", false}});
      cpu_antes = prueba::cpu_de_descendientes(pantalla()->pid());
      // Encoded as the host does it: live, with a key frame when the page
      // asks for one.
      envio = std::thread([&, canal, fin, con_h264] {
        auto codificador = nucleo::crear_codificador(con_h264 ? nucleo::TipoCodec::H264 : nucleo::TipoCodec::Jpeg, {});
        if (!codificador) return;
        Escritorio escritorio;
        auto inicio = std::chrono::steady_clock::now();
        auto siguiente = inicio;
        for (std::uint32_t n = 0; n < cantidad; ++n) {
          if (pedidos.exchange(0) > 0) {
            ++claves;
            (*codificador)->pedir_clave();
          }
          auto r = (*codificador)->codificar(escritorio.imagen(n));
          if (r) {
            auto b = con_tipo(*r);
            if (!b.empty()) {
              bytes += static_cast<double>(b.size());
              ++enviados;
              claves_enviadas += b[0] == 2;
              canal->enviar_bytes(std::move(b));
            }
          }
          siguiente += std::chrono::microseconds(16667);
          std::this_thread::sleep_until(siguiente);
        }
        segundos_envio += std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // While the engine's processes are still there.
        cpu_despues = prueba::cpu_de_descendientes(pantalla()->pid());
        fin->enviar("\"fin\"");
      });
      return true;
    };
    json r = prueba::correr_en_motor(pagina_banco(comando, envio), {{"modo", "dibujar"}}, {}, 60);
    if (r.contains("excepcion")) {
      state.SkipWithError(r["excepcion"].dump().c_str());
      return;
    }
    state.SetIterationTime(r["segundos"].get<double>());
    dibujados += r["dibujados"].get<double>();
    segundos += r["segundos"].get<double>();
    cpu += cpu_despues - cpu_antes;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(dibujados));
  state.counters["ms_cpu_por_cuadro"] = dibujados > 0 ? cpu * 1000 / dibujados : 0;
  state.counters["KB_por_cuadro"] = enviados > 0 ? bytes / enviados / 1024 : 0;
  state.counters["enviados_por_s"] = segundos_envio > 0 ? enviados / segundos_envio : 0;
  state.counters["dibujados_de_enviados"] = enviados > 0 ? dibujados / enviados : 0;
  state.counters["claves_enviadas"] = claves_enviadas;
  state.counters["pedidos_de_clave"] = claves;
}
BENCHMARK(BM_DibujarPagina)
    ->ArgNames({"codec"})
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
