// A viewer's and a host's file parts joined in memory: each side's sends
// go to a queue that the other side's receive loop thread drains, as the
// two session loops would.
#include <condition_variable>
#include <deque>
#include <thread>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/envio_falso.hpp"
#include "apoyo/imprimir.hpp"
#include "archivos/anfitrion.hpp"
#include "archivos/visor.hpp"

using namespace nucleo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One direction of the session: a queue and the loop that reads it.
class Buzon : public EnvioMensajes {
 public:
  explicit Buzon(std::function<void(const Mensaje&)> atender)
      : atender_(std::move(atender)), bucle_([this] { leer(); }) {}
  ~Buzon() override { parar_lectura(); }

  Resultado<void> enviar(Mensaje mensaje) override {
    {
      std::lock_guard candado(mutex_);
      cola_.push_back(std::move(mensaje));
    }
    hay_.notify_one();
    return {};
  }
  // The receiving loop ends, as when the session's connection drops; what
  // is sent afterwards is accepted and never read.
  void parar_lectura() {
    {
      std::lock_guard candado(mutex_);
      parado_ = true;
    }
    hay_.notify_one();
    if (bucle_.joinable()) bucle_.join();
  }

 private:
  void leer() {
    while (true) {
      Mensaje mensaje;
      {
        std::unique_lock candado(mutex_);
        hay_.wait(candado, [&] { return parado_ || !cola_.empty(); });
        if (parado_) return;
        mensaje = std::move(cola_.front());
        cola_.pop_front();
      }
      atender_(mensaje);
    }
  }

  std::function<void(const Mensaje&)> atender_;
  std::mutex mutex_;
  std::condition_variable hay_;
  std::deque<Mensaje> cola_;
  bool parado_ = false;
  std::thread bucle_;
};

class ArchivosJuntos : public ::testing::Test {
 public:
  prueba::CarpetaTemporal temporal;
  fs::path recibidos_visor = temporal / "visor" / "Brelm Vurno";
  fs::path recibidos_host = temporal / "host" / "Brelm Vurno";
  prueba::EventosGrabados eventos;
  std::mutex mutex_sucesos;
  std::vector<SucesoArchivo> sucesos;
  std::shared_ptr<ArchivosVisor> visor = crear_archivos_visor(true, eventos.aviso());
  std::shared_ptr<ArchivosAnfitrion> host = std::make_shared<ArchivosAnfitrion>();
  std::shared_ptr<Buzon> hacia_host, hacia_visor;
  prueba::LanzadorPrueba lanzador_visor, lanzador_host;
  // A host that stops reading after this many messages (never when negative).
  int atascar_tras = -1;
  std::atomic<int> mensajes_al_host{0};
  std::atomic<bool> host_atascado{false};

  void SetUp() override {
    visor->lanzar = lanzador_visor.lanzar();
    host->lanzar = lanzador_host.lanzar();
    host->carpeta = recibidos_host;
    host->transferencias = std::make_shared<TablaTransferencias>();
    host->visor = "visor";
    host->aviso = [this](SucesoArchivo s) {
      std::lock_guard candado(mutex_sucesos);
      sucesos.push_back(std::move(s));
    };
    hacia_host = std::make_shared<Buzon>([this](const Mensaje& m) {
      if (host_atascado) return;
      atender_mensaje_anfitrion(host, m);
      if (++mensajes_al_host == atascar_tras) host_atascado = true;
    });
    hacia_visor = std::make_shared<Buzon>([this](const Mensaje& m) { atender_mensaje_visor(*visor, *hacia_host, m); });
    host->envio = hacia_visor;
  }
  void TearDown() override { terminar_sesion(); }
  // Both session loops end, then each cancels its transfers, as the
  // session loops do; the senders then stop by themselves.
  void terminar_sesion() {
    hacia_host->parar_lectura();
    hacia_visor->parar_lectura();
    visor->transferencias.cancelar_transferencias();
    host->transferencias->cancelar_transferencias();
    lanzador_visor.unir();
    lanzador_host.unir();
  }
  fs::path local(std::string nombre, std::size_t largo, int fuente = 0) {
    fs::path carpeta = temporal / ("fuente" + std::to_string(fuente));
    fs::create_directories(carpeta);
    fs::path ruta = carpeta / nombre;
    prueba::escribir_archivo(ruta, prueba::contenido_de_prueba(largo));
    return ruta;
  }
  bool esperar_final(std::uint32_t id) {
    return eventos.esperar([id](const auto& evs) {
      for (const auto& e : evs)
        if (e.id == id && !std::holds_alternative<archivo::Avance>(e.estado)) return true;
      return false;
    });
  }
  EstadoArchivo final_de(std::uint32_t id) {
    for (const auto& e : eventos.eventos())
      if (e.id == id && !std::holds_alternative<archivo::Avance>(e.estado)) return e.estado;
    return archivo::Fallo{"sin final"};
  }
  // The host reports after its loop has read the final message, which may
  // come after the viewer's own end event.
  bool esperar_sucesos(std::size_t n) {
    for (int i = 0; i < 10000; ++i) {
      if (vistos().size() >= n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  std::vector<SucesoArchivo> vistos() {
    std::lock_guard candado(mutex_sucesos);
    return sucesos;
  }
};

TEST_F(ArchivosJuntos, MandarYTraer) {
  fs::path enviado = local("subida.bin", 1024 * 1024 + 123);
  fs::path pedido = local("bajada.bin", 700 * 1024);
  auto subida = ofrecer_archivo(visor, hacia_host, enviado);
  auto bajada = traer_archivo_visor(*visor, *hacia_host, pedido.string(), recibidos_visor);
  ASSERT_TRUE(subida && bajada);
  ASSERT_TRUE(esperar_final(*subida) && esperar_final(*bajada));
  EXPECT_EQ(final_de(*subida), EstadoArchivo(archivo::Listo{}));
  EXPECT_EQ(final_de(*bajada), EstadoArchivo(archivo::Listo{recibidos_visor / "bajada.bin"}));
  EXPECT_TRUE(prueba::leer_archivo(recibidos_visor / "bajada.bin") == prueba::leer_archivo(pedido));
  ASSERT_TRUE(esperar_sucesos(2));
  EXPECT_TRUE(prueba::leer_archivo(recibidos_host / "subida.bin") == prueba::leer_archivo(enviado));
  auto s = vistos();
  EXPECT_EQ(s.size(), 2u);
  EXPECT_NE(std::find(s.begin(), s.end(), SucesoArchivo(ArchivoLlevado{"visor", "bajada.bin"})), s.end());
  EXPECT_NE(std::find(s.begin(), s.end(),
                      SucesoArchivo(ArchivoRecibido{"visor", "subida.bin", recibidos_host / "subida.bin"})),
            s.end());
}

TEST_F(ArchivosJuntos, VariosALaVezConElMismoNombre) {
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(*ofrecer_archivo(visor, hacia_host, local("igual.txt", 300000, i)));
  for (int i = 3; i < 6; ++i)
    ids.push_back(*traer_archivo_visor(*visor, *hacia_host, local("igual.txt", 300000, i).string(), recibidos_visor));
  for (auto id : ids) ASSERT_TRUE(esperar_final(id));
  for (auto id : ids) EXPECT_FALSE(std::holds_alternative<archivo::Fallo>(final_de(id)));
  ASSERT_TRUE(esperar_sucesos(6));
  for (const fs::path& carpeta : {recibidos_host, recibidos_visor})
    for (const char* nombre : {"igual.txt", "igual (2).txt", "igual (3).txt"})
      EXPECT_TRUE(prueba::leer_archivo(carpeta / nombre) == prueba::contenido_de_prueba(300000)) << carpeta / nombre;
}

TEST_F(ArchivosJuntos, ElUsuarioCancelaUnaDescarga) {
  fs::path pedido = local("enorme.bin", 64 * 1024 * 1024);
  auto id = *traer_archivo_visor(*visor, *hacia_host, pedido.string(), recibidos_visor);
  ASSERT_TRUE(eventos.esperar([&](const auto& evs) {
    return std::any_of(evs.begin(), evs.end(), [&](const auto& e) {
      auto* a = std::get_if<archivo::Avance>(&e.estado);
      return a && a->hecho > 0;
    });
  }));
  cancelar_archivo_visor(*visor, *hacia_host, id);
  lanzador_host.unir();  // the host's sender stops at its next chunk or credit
  EXPECT_FALSE(host->transferencias->tiene_envio(id));
  EXPECT_TRUE(vistos().empty());
  EXPECT_EQ(eventos.eventos().back(), (EventoArchivo{id, "", false, archivo::Fallo{"Cancelaste el archivo."}}));
  terminar_sesion();
  EXPECT_TRUE(fs::is_empty(recibidos_visor));
}

TEST_F(ArchivosJuntos, LaSesionTerminaAMitad) {
  atascar_tras = 40;
  auto bajada = *traer_archivo_visor(*visor, *hacia_host, local("b.bin", 64 * 1024 * 1024).string(), recibidos_visor);
  auto subida = *ofrecer_archivo(visor, hacia_host, local("a.bin", 64 * 1024 * 1024));
  ASSERT_TRUE(eventos.esperar([&](const auto& evs) {
    return std::any_of(evs.begin(), evs.end(), [&](const auto& e) { return e.id == bajada; });
  }));
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!host_atascado && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(host_atascado) << "the host's side never stalled";
  terminar_sesion();
  for (const fs::path& carpeta : {recibidos_visor, recibidos_host})
    EXPECT_TRUE(!fs::exists(carpeta) || fs::is_empty(carpeta)) << carpeta;
  for (const auto& e : eventos.eventos())
    EXPECT_FALSE(e.id == subida && std::holds_alternative<archivo::Fallo>(e.estado)) << "a silent stop";
}

// A file that grows after its announcement (by more than a window, so the
// sender cannot reach its end first): the host refuses the excess and its
// answer ends the push on the viewer.
TEST_F(ArchivosJuntos, ArchivoQueCreceTrasAnunciarse) {
  fs::path ruta = local("crece.log", 100);
  visor->lanzar = [this, ruta, lanzar = lanzador_visor.lanzar()](std::function<void()> cuerpo) {
    prueba::escribir_archivo(ruta, prueba::contenido_de_prueba(20 * TAMANO_TROZO));
    return lanzar(std::move(cuerpo));
  };
  auto id = *ofrecer_archivo(visor, hacia_host, ruta);
  ASSERT_TRUE(esperar_final(id));
  EXPECT_EQ(final_de(id), EstadoArchivo(archivo::Fallo{"No se pudo guardar «crece.log» (llegó más de lo anunciado)."}));
  lanzador_visor.unir();
  EXPECT_TRUE(fs::is_empty(recibidos_host));
  EXPECT_TRUE(vistos().empty());
}

}  // namespace
