// A 256 MiB file pulled through a sealed session over loopback TCP (host
// sender thread under its writer mutex, viewer receive loop writing the
// partial file, credits back through the viewer's writer queue), beside a
// raw TCP copy of the same file between the same two kinds of file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "anfitrion/entrada.hpp"
#include "visor/sesion.hpp"
#include "archivos/anfitrion.hpp"
#include "archivos/visor.hpp"
#include "canal/canal.hpp"
#include "canal/envio.hpp"

using namespace nucleo;
namespace fs = std::filesystem;

namespace {

// Times the two copies over a source file they share, with a new connection for each iteration and
// the received data removed while the clock is paused. In the sealed run the benchmark thread asks
// for the file, the two message loops carry the transfer, and an event callback wakes that thread
// again. It then shuts both sockets down so the loops end, and joins the threads before it checks
// the result. In the plain run the benchmark thread receives while a second thread sends.
constexpr std::size_t TAMANO_RAW = TAMANO_TROZO;

struct Conexion {
  int cliente = -1, servidor = -1;
  // Port 0, left by the zeroed address, lets the kernel pick a free one, and getsockname reads it
  // back for connect. One thread can do both ends because connect completes against the listen
  // backlog, before accept4 runs.
  Conexion() {
    int escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof dir;
    if (::bind(escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(escucha, 1) != 0 ||
        ::getsockname(escucha, reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
      std::abort();
    cliente = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(cliente, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) std::abort();
    servidor = ::accept4(escucha, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(escucha);
  }
  ~Conexion() {
    ::close(cliente);
    ::close(servidor);
  }
};

// The source file, made once per run.
struct Fuente {
  fs::path carpeta, archivo;
  std::size_t tamano;
  // One random 1 MiB block is written over and over, so 256 MiB takes 256 full writes; min trims
  // the last one when the size is not a whole number of blocks.
  explicit Fuente(std::size_t bytes) : tamano(bytes) {
    std::string plantilla = (fs::temp_directory_path() / "vurno-banco-XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) std::abort();
    carpeta = plantilla;
    archivo = carpeta / "fuente.bin";
    int fd = ::open(archivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::uint8_t> bloque(1 << 20);
    randombytes_buf(bloque.data(), bloque.size());
    for (std::size_t hecho = 0; hecho < bytes; hecho += bloque.size())
      if (::write(fd, bloque.data(), std::min(bloque.size(), bytes - hecho)) < 0) std::abort();
    ::close(fd);
  }
  ~Fuente() { fs::remove_all(carpeta); }
};

// The static is built on the first call only, so that call's size holds for the whole process and
// a later, different mib has no effect.
Fuente& fuente(std::size_t mib) {
  static Fuente f(mib << 20);
  return f;
}

Llave llave_al_azar() {
  Llave llave;
  randombytes_buf(llave.datos(), LARGO_LLAVE);
  return llave;
}

void BM_ArchivoSellado(benchmark::State& estado) {
  // The library may call this function several times while it settles the iteration count; a
  // repeated sodium_init returns 1, so only a negative value is a failure.
  if (sodium_init() < 0) std::abort();
  Fuente& f = fuente(static_cast<std::size_t>(estado.range(0)));
  for (auto _ : estado) {
    estado.PauseTiming();
    // Declared ahead of the channels and threads that use its descriptors, so it is destroyed
    // after them.
    Conexion conexion;
    auto canal_visor = canal_desde_socket(conexion.cliente);
    auto canal_host = canal_desde_socket(conexion.servidor);
    // One key per direction, passed in swapped order to the two ends so that each opens what the
    // other seals.
    Llave va = llave_al_azar(), av = llave_al_azar();
    instalar_llaves(*canal_visor, va, av);
    instalar_llaves(*canal_host, av, va);
    std::mutex mutex;
    std::condition_variable cambio;
    bool listo = false;
    // Progress events are ignored; whatever other state arrives ends the wait, so the size check
    // after the joins is what tells a full transfer from a failed one.
    auto visor = crear_archivos_visor(true, [&](EventoArchivo e) {
      if (std::holds_alternative<archivo::Avance>(e.estado)) return;
      std::lock_guard candado(mutex);
      listo = true;
      cambio.notify_all();
    });
    auto cola = std::make_shared<ColaEnvio>();
    std::thread escritor_visor = iniciar_hilo_envio(*cola, std::move(canal_visor->escritor));
    EnvioCola envio_visor(cola);
    auto host = std::make_shared<ArchivosAnfitrion>();
    auto escritor_host = std::make_shared<EscritorCompartido>(std::move(canal_host->escritor));
    host->envio = std::make_shared<EnvioConCandado>(escritor_host);
    host->transferencias = std::make_shared<TablaTransferencias>();
    std::thread bucle_host([&, lector = std::move(canal_host->lector)]() mutable {
      while (auto m = leer_mensaje(lector)) atender_mensaje_anfitrion(host, *m);
      host->transferencias->cancelar_transferencias();
    });
    std::thread bucle_visor([&, lector = std::move(canal_visor->lector)]() mutable {
      while (auto m = leer_mensaje(lector)) atender_mensaje_visor(*visor, envio_visor, *m);
      visor->transferencias.cancelar_transferencias();
    });
    fs::path destino = f.carpeta / "recibidos";
    estado.ResumeTiming();

    if (!traer_archivo_visor(*visor, envio_visor, f.archivo.string(), destino)) std::abort();
    {
      // The predicate covers an event that arrives before this wait begins.
      std::unique_lock candado(mutex);
      cambio.wait(candado, [&] { return listo; });
    }

    estado.PauseTiming();
    ::shutdown(conexion.cliente, SHUT_RDWR);
    ::shutdown(conexion.servidor, SHUT_RDWR);
    bucle_host.join();
    bucle_visor.join();
    // Closed only after the viewer loop has been joined, since that loop still sends through this
    // queue.
    cola->cerrar();
    escritor_visor.join();
    if (fs::file_size(destino / "fuente.bin") != f.tamano) std::abort();
    fs::remove_all(destino);
    estado.ResumeTiming();
  }
  estado.SetBytesProcessed(estado.iterations() * static_cast<std::int64_t>(f.tamano));
}

// Read, send, receive, write: the same file, the same chunk size, no framing.
void BM_CopiaTcp(benchmark::State& estado) {
  Fuente& f = fuente(static_cast<std::size_t>(estado.range(0)));
  for (auto _ : estado) {
    estado.PauseTiming();
    Conexion conexion;
    fs::path destino = f.carpeta / "copia.bin";
    estado.ResumeTiming();
    std::thread envio([&] {
      int fd = ::open(f.archivo.c_str(), O_RDONLY | O_CLOEXEC);
      std::vector<std::uint8_t> b(TAMANO_RAW);
      ssize_t n;
      while ((n = ::read(fd, b.data(), b.size())) > 0)
        for (ssize_t hecho = 0; hecho < n;) {
          // send may take only part of the block: with n = 1000 and r = 600, the next pass sends
          // 400 bytes from offset 600.
          ssize_t r = ::send(conexion.servidor, b.data() + hecho, n - hecho, MSG_NOSIGNAL);
          if (r <= 0) std::abort();
          hecho += r;
        }
      ::close(fd);
      ::shutdown(conexion.servidor, SHUT_WR);
    });
    int salida = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::uint8_t> b(TAMANO_RAW);
    ssize_t n;
    // Ends when recv returns 0, which the sender's SHUT_WR brings about once the file is through.
    while ((n = ::recv(conexion.cliente, b.data(), b.size(), 0)) > 0)
      if (::write(salida, b.data(), n) != n) std::abort();
    ::fsync(salida);
    ::close(salida);
    envio.join();
    estado.PauseTiming();
    fs::remove(destino);
    estado.ResumeTiming();
  }
  estado.SetBytesProcessed(estado.iterations() * static_cast<std::int64_t>(f.tamano));
}

}  // namespace

// Real time is used because much of the work runs on other threads, which the benchmark thread's
// CPU time would miss.
BENCHMARK(BM_ArchivoSellado)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopiaTcp)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
