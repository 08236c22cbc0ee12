// The network run time: built once, two named workers, one answer per task.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <set>
#include <thread>

#include "cliente/entorno_red.hpp"

namespace encuentro {
namespace {

std::multiset<std::string> nombres_de_hilos() {
  std::multiset<std::string> nombres;
  DIR* dir = opendir("/proc/self/task");
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string nombre;
    std::getline(comm, nombre);
    nombres.insert(nombre);
  }
  closedir(dir);
  return nombres;
}

TEST(EntornoRed, UnoParaTodosConDosHilosConNombre) {
  std::vector<std::thread> hilos;
  std::vector<EntornoRed*> vistos(8);
  for (std::size_t i = 0; i < vistos.size(); ++i) {
    hilos.emplace_back([&vistos, i] { vistos[i] = &EntornoRed::obtener(); });
  }
  for (auto& h : hilos) h.join();
  for (auto* e : vistos) EXPECT_EQ(e, vistos[0]);
  // Each worker names itself once it runs, which a loaded machine may delay.
  auto plazo = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (nombres_de_hilos().count("vurno-red") < 2 && std::chrono::steady_clock::now() < plazo) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(nombres_de_hilos().count("vurno-red"), 2u);
}

TEST(EntornoRed, EsperarDevuelveLaRespuestaDesdeUnHiloDeRed) {
  auto& red = EntornoRed::obtener();
  EXPECT_FALSE(red.en_hilo_de_red());
  auto r = red.esperar<int>([&red](Enviador<int> e) { e.enviar(red.en_hilo_de_red() ? 42 : -1); });
  EXPECT_EQ(r, 42);
}

TEST(EntornoRed, UnaTareaQueNoRespondeCierraElCanal) {
  auto r = EntornoRed::obtener().esperar<int>([](Enviador<int>) {});
  EXPECT_FALSE(r);
}

TEST(EntornoRed, LaRespuestaLlegaMasTardeDesdeOtroHandler) {
  auto& red = EntornoRed::obtener();
  auto r = red.esperar<std::string>([&red](Enviador<std::string> e) {
    auto canal = std::make_shared<Enviador<std::string>>(std::move(e));
    red.lanzar([canal] { canal->enviar("tarde"); });
  });
  EXPECT_EQ(r, "tarde");
}

// What reaches stderr (the workers' too) until `buscado` shows up or 5 s
// pass.
std::string stderr_hasta(const std::string& buscado, const std::function<void()>& hacer) {
  int tubo[2];
  if (::pipe(tubo) != 0) return {};
  std::fflush(stderr);
  int antes = ::dup(2);
  ::dup2(tubo[1], 2);
  hacer();
  std::string leido;
  auto plazo = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (leido.find(buscado) == std::string::npos && std::chrono::steady_clock::now() < plazo) {
    pollfd p{tubo[0], POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char trozo[256];
    auto n = ::read(tubo[0], trozo, sizeof trozo);
    if (n > 0) leido.append(trozo, static_cast<std::size_t>(n));
  }
  ::dup2(antes, 2);
  ::close(antes);
  ::close(tubo[0]);
  ::close(tubo[1]);
  return leido;
}

TEST(EntornoRed, UnaTareaQueLanzaDejaUnaLineaYElEntornoSigue) {
  auto& red = EntornoRed::obtener();
  auto visto = stderr_hasta("fallo de prueba", [&red] {
    red.lanzar([] { throw std::runtime_error("fallo de prueba"); });
  });
  EXPECT_EQ(visto, "vurno-red: una tarea de red falló: fallo de prueba\n");
  // Both workers are still there to answer.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(red.esperar<int>([i](Enviador<int> e) { e.enviar(i); }), i);
}

TEST(EntornoRedMuerte, SinMemoriaTerminaElProceso) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        EntornoRed::obtener().lanzar([] { throw std::bad_alloc(); });
        // Living on would be the fault: a clean exit fails the test.
        for (int i = 0; i < 500; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::exit(0);
      },
      "vurno-red: sin memoria en una tarea de red");
}

TEST(CanalUnico, SinOyenteElValorSeSueltaAlMomento) {
  auto vivo = std::make_shared<int>(1);
  std::weak_ptr<int> testigo = vivo;
  auto [enviador, receptor] = canal_unico<std::shared_ptr<int>>();
  { auto r = std::move(receptor); }
  EXPECT_FALSE(enviador.hay_oyente());
  EXPECT_FALSE(enviador.enviar(std::move(vivo)));
  EXPECT_TRUE(testigo.expired());
}

TEST(CanalUnico, UnValorSinRecogerSeSueltaConElReceptor) {
  auto vivo = std::make_shared<int>(1);
  std::weak_ptr<int> testigo = vivo;
  {
    auto [enviador, receptor] = canal_unico<std::shared_ptr<int>>();
    EXPECT_TRUE(enviador.enviar(std::move(vivo)));
    EXPECT_FALSE(testigo.expired());
  }
  EXPECT_TRUE(testigo.expired());
}

TEST(CanalUnico, MuchosCanalesALaVez) {
  auto& red = EntornoRed::obtener();
  std::vector<std::thread> hilos;
  std::atomic<int> bien{0};
  for (int i = 0; i < 16; ++i) {
    hilos.emplace_back([&red, &bien, i] {
      for (int k = 0; k < 50; ++k) {
        auto r = red.esperar<int>([i, k](Enviador<int> e) { e.enviar(i * 1000 + k); });
        if (r == i * 1000 + k) ++bien;
      }
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(bien, 16 * 50);
}

}  // namespace
}  // namespace encuentro
