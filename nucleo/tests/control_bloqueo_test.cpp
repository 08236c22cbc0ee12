#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "control/bloqueo.hpp"

using namespace nucleo;
using namespace std::chrono_literals;
using M = MotivoBloqueo;

namespace {

// A lock-state source that plays a script, then repeats its last value.
struct Guion {
  std::mutex m;
  std::deque<M> pasos;
  M ultimo = M::Ninguno;
  int consultas = 0;
  M operator()() {
    std::lock_guard l(m);
    ++consultas;
    if (!pasos.empty()) {
      ultimo = pasos.front();
      pasos.pop_front();
    }
    return ultimo;
  }
};

struct Registro {
  std::mutex m;
  std::vector<std::string> sucesos;  // "enviado N" and "aviso N" in the order they happened
  void anotar(const char* que, M motivo) {
    std::lock_guard l(m);
    sucesos.push_back(std::string(que) + " " + std::to_string(static_cast<int>(motivo)));
  }
};

TEST(VigilarBloqueo, MandaCadaCambioYLuegoAvisa) {
  Guion guion;
  guion.pasos = {M::Ninguno, M::Ninguno, M::Administrador, M::Administrador, M::Protegida, M::Ninguno};
  Registro r;
  std::atomic<bool> detenido{false}, terminado{false};
  Timbre timbre;
  std::thread hilo([&] {
    vigilar_bloqueo(
        std::ref(guion),
        [&](Mensaje m) {
          r.anotar("enviado", std::get<msg::Bloqueo>(m).motivo);
          return Resultado<void>{};
        },
        [&](M motivo) { r.anotar("aviso", motivo); }, detenido, terminado, timbre, {1ms});
  });
  for (;;) {
    std::this_thread::sleep_for(1ms);
    std::lock_guard l(guion.m);
    if (guion.pasos.empty() && guion.consultas > 8) break;
  }
  detenido = true;
  hilo.join();
  EXPECT_EQ(r.sucesos, (std::vector<std::string>{"enviado 1", "aviso 1", "enviado 2", "aviso 2", "enviado 0",
                                                 "aviso 0"}));
}

TEST(VigilarBloqueo, UnEnvioFallidoTermina) {
  Guion guion;
  guion.pasos = {M::Protegida, M::Ninguno};
  Registro r;
  std::atomic<bool> detenido{false}, terminado{false};
  Timbre timbre;
  vigilar_bloqueo(
      std::ref(guion), [&](Mensaje) { return Resultado<void>(Fallo(ErrorNucleo::de_red(EPIPE))); },
      [&](M motivo) { r.anotar("aviso", motivo); }, detenido, terminado, timbre, {1ms});
  EXPECT_EQ(guion.consultas, 1);
  EXPECT_TRUE(r.sucesos.empty());
}

TEST(VigilarBloqueo, ServicioDetenidoNoConsulta) {
  Guion guion;
  std::atomic<bool> detenido{true}, terminado{false};
  Timbre timbre;
  vigilar_bloqueo(
      std::ref(guion), [](Mensaje) { return Resultado<void>{}; }, nullptr, detenido, terminado, timbre);
  EXPECT_EQ(guion.consultas, 0);
}

// The session sets `terminado` and rings: a watcher parked for its whole
// poll period ends at once, and a ring that came first is not lost.
TEST(VigilarBloqueo, ElFinDeLaSesionLoDespierta) {
  Guion guion;
  std::atomic<bool> detenido{false}, terminado{false};
  Timbre timbre;
  const TiemposBloqueo largo{60s};
  auto antes = std::chrono::steady_clock::now();
  std::thread hilo([&] {
    vigilar_bloqueo(
        std::ref(guion), [](Mensaje) { return Resultado<void>{}; }, nullptr, detenido, terminado, timbre, largo);
  });
  for (;;) {
    std::this_thread::sleep_for(1ms);
    std::lock_guard l(guion.m);
    if (guion.consultas > 0) break;
  }
  terminado = true;
  timbre.tocar();
  hilo.join();

  terminado = true;
  timbre.tocar();
  vigilar_bloqueo(
      std::ref(guion), [](Mensaje) { return Resultado<void>{}; }, nullptr, detenido, terminado, timbre, largo);
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 30s);  // neither waited its period out
  EXPECT_EQ(guion.consultas, 2);
}

}  // namespace
