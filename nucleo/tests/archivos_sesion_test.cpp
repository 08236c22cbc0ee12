// Files both ways over a real loopback TCP connection with sealed frames:
// the host sends under one mutex around its writer, the viewer through its
// writer queue and "vurno-envio", each side reads on a thread of its own.
#include <sys/socket.h>

#include <sodium.h>

#include <thread>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/envio_falso.hpp"
#include "apoyo/imprimir.hpp"
#include "apoyo/red_local.hpp"
#include "anfitrion/entrada.hpp"
#include "archivos/anfitrion.hpp"
#include "archivos/visor.hpp"
#include "canal/canal.hpp"
#include "canal/envio.hpp"
#include "visor/sesion.hpp"

using namespace nucleo;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// randombytes_buf belongs to libsodium, so sodium_init has to run before this is called.
Llave llave_al_azar() {
  Llave llave;
  randombytes_buf(llave.datos(), LARGO_LLAVE);
  return llave;
}

TEST(ArchivosSesion, AmbosSentidosConTramasSelladas) {
  // sodium_init returns 1 when the library was already initialised, so any value from 0 up is a
  // success.
  ASSERT_GE(sodium_init(), 0);
  prueba::CarpetaTemporal temporal;
  prueba::ConexionLocal conexion;
  auto canal_visor = canal_desde_socket(conexion.cliente.fd());
  auto canal_host = canal_desde_socket(conexion.servidor.fd());
  ASSERT_TRUE(canal_visor && canal_host);
  LlavesSesion llaves{llave_al_azar(), llave_al_azar()};
  // The two calls pass the keys in opposite order: the key one side seals with is the key the
  // other opens with. In the same order on both sides, neither could read the other.
  instalar_llaves(*canal_visor, llaves.visor_a_anfitrion, llaves.anfitrion_a_visor);
  instalar_llaves(*canal_host, llaves.anfitrion_a_visor, llaves.visor_a_anfitrion);

  prueba::EventosGrabados eventos;
  auto visor = crear_archivos_visor(true, eventos.aviso());
  auto cola = std::make_shared<ColaEnvio>();
  // The thread works on the queue by reference, so the queue has to outlive it; it is closed and
  // the thread joined at the end of the test.
  std::thread escritor_visor = iniciar_hilo_envio(*cola, std::move(canal_visor->escritor));
  auto envio_visor = std::make_shared<EnvioCola>(cola);

  std::mutex mutex_sucesos;
  std::vector<SucesoArchivo> sucesos;
  auto escritor_host = std::make_shared<EscritorCompartido>(std::move(canal_host->escritor));
  auto envio_host = std::make_shared<EnvioConCandado>(escritor_host);
  auto host = std::make_shared<ArchivosAnfitrion>();
  host->carpeta = temporal / "host";
  host->envio = envio_host;
  host->transferencias = std::make_shared<TablaTransferencias>();
  host->visor = "visor";
  // The callback runs on the host's threads and writes to locals of this test, so the list is
  // locked and those threads must be joined before the test returns.
  host->aviso = [&](SucesoArchivo s) {
    std::lock_guard candado(mutex_sucesos);
    sucesos.push_back(std::move(s));
  };
  prueba::LanzadorPrueba lanzador_visor, lanzador_host;
  visor->lanzar = lanzador_visor.lanzar();
  host->lanzar = lanzador_host.lanzar();

  // The two receive loops; each cancels its transfers when its input ends.
  std::thread bucle_host([&, lector = std::move(canal_host->lector)]() mutable {
    while (auto m = leer_mensaje(lector)) atender_mensaje_anfitrion(host, *m);
    // Once the input has ended no credit can arrive. Cancelling stops any sender still waiting for
    // one, so joining its thread cannot get stuck.
    host->transferencias->cancelar_transferencias();
  });
  std::thread bucle_visor([&, lector = std::move(canal_visor->lector)]() mutable {
    while (auto m = leer_mensaje(lector)) atender_mensaje_visor(*visor, *envio_visor, *m);
    visor->transferencias.cancelar_transferencias();
  });

  fs::create_directories(temporal / "fuente");
  // The odd sizes leave a short last chunk in both directions.
  std::string subida = prueba::contenido_de_prueba(3 * 1024 * 1024 + 17);
  std::string bajada = prueba::contenido_de_prueba(2 * 1024 * 1024 + 5);
  prueba::escribir_archivo(temporal / "fuente" / "subida.bin", subida);
  prueba::escribir_archivo(temporal / "fuente" / "bajada.bin", bajada);
  auto id_subida = ofrecer_archivo(visor, envio_visor, temporal / "fuente" / "subida.bin");
  auto id_bajada =
      traer_archivo_visor(*visor, *envio_visor, (temporal / "fuente" / "bajada.bin").string(), temporal / "visor");
  ASSERT_TRUE(id_subida && id_bajada);

  auto terminado = [&](std::uint32_t id) {
    // id is copied because the parameter is gone by the time the returned function runs; the inner
    // lambda may use references since any_of finishes within the call.
    return [id](const std::vector<EventoArchivo>& evs) {
      return std::any_of(evs.begin(), evs.end(),
                         [&](const auto& e) { return e.id == id && std::holds_alternative<archivo::Listo>(e.estado); });
    };
  };
  EXPECT_TRUE(eventos.esperar(terminado(*id_subida)));
  EXPECT_TRUE(eventos.esperar(terminado(*id_bajada)));
  // The viewer's events say nothing about when the host reports its own, so this polls for about
  // ten seconds at most. Running out of time is not an error here; the count checked further down
  // shows it.
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard candado(mutex_sucesos);
      if (sucesos.size() >= 2) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(prueba::leer_archivo(temporal / "host" / "subida.bin") == subida);
  EXPECT_TRUE(prueba::leer_archivo(temporal / "visor" / "bajada.bin") == bajada);
  {
    std::lock_guard candado(mutex_sucesos);
    EXPECT_EQ(sucesos.size(), 2u);
  }
  // Every chunk, credit and end travelled in its own sealed frame.
  {
    // Host threads may still be sending, so the counter is read under the mutex that guards the
    // writer.
    std::lock_guard candado(escritor_host->m);
    EXPECT_GT(escritor_host->escritor.contador(), bajada.size() / TAMANO_TROZO);
  }

  // End of session: the connection goes down, both loops end.
  ::shutdown(conexion.cliente.fd(), SHUT_RDWR);
  ::shutdown(conexion.servidor.fd(), SHUT_RDWR);
  // The shutdown makes both reads end, so the loops return and cancel what is left. The transfer
  // threads are joined next, and the queue is closed after them because they may still put
  // messages into it.
  bucle_host.join();
  bucle_visor.join();
  lanzador_visor.unir();
  lanzador_host.unir();
  cola->cerrar();
  escritor_visor.join();
  // Checked after everything has stopped, so a failure event caused by closing the session would
  // show up as well.
  for (const auto& e : eventos.eventos()) EXPECT_FALSE(std::holds_alternative<archivo::Fallo>(e.estado));
}

}  // namespace
