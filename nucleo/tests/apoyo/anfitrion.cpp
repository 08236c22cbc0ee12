/*
 * Runs a host service inside the test process and observes it from outside. AnfitrionPrueba starts
 * the service with a fake clock, an event recorder and a factory that makes CorridaPrueba
 * sessions. A Visor then connects over loopback TCP, or through a local pair handed straight to
 * the host, and its entrar must have set up the channel before leer is used. The remaining helpers
 * read /proc for socket queues, threads and descriptors, and esperar_que polls for state that
 * other threads change.
 */
#include "apoyo/anfitrion.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "anfitrion/sesion.hpp"
#include "anfitrion/textos.hpp"
#include "apoyo/red_local.hpp"

namespace prueba {

using namespace nucleo;

TiemposAnfitrion tiempos_rapidos() {
  TiemposAnfitrion t;
  t.apreton.visor = 5s;
  t.apreton.anfitrion = 5s;
  t.apreton.espera_llave_distinta = 1ms;
  t.pausa_maxima = 20ms;
  t.apreton.rechazo = {200ms, 500ms};
  t.rechazo_ocupado = {200ms, 500ms};
  t.espera_escucha = 20ms;
  return t;
}

// The returned function keeps a pointer to this recorder, so the recorder must outlive every
// thread that can still report an event. The lock is dropped before notifying, so a woken waiter
// can take it at once.
AvisoAnfitrion Sucesos::sumidero() {
  return [this](const SucesoAnfitrion& s) {
    {
      std::lock_guard candado(m_);
      vistos_.push_back(s);
    }
    cv_.notify_all();
  };
}

std::vector<SucesoAnfitrion> Sucesos::todos() {
  std::lock_guard candado(m_);
  return vistos_;
}

bool Sucesos::esperar(std::size_t n, std::chrono::milliseconds plazo) {
  std::unique_lock candado(m_);
  // Counts everything recorded since construction, not just what arrives during the wait: with 3
  // events already stored, esperar(3) returns true immediately.
  return cv_.wait_for(candado, plazo, [&] { return vistos_.size() >= n; });
}

// Runs three stages in order, each needing the one before: prepare the channel, prove the secret
// over it, then exchange Hola for Bienvenida. The first failure is returned as it is. The channel
// is stored before the secret is tried, so canal stays set even when the handshake is refused.
Resultado<msg::Bienvenida> Visor::entrar(std::string_view secreto, const msg::Hola& hola) {
  auto t = tiempos_rapidos().apreton;
  auto c = preparar_canal_visor(socket.fd(), t);
  if (!c) return Fallo(c.error());
  canal.emplace(std::move(*c));
  std::span<const std::uint8_t> s(reinterpret_cast<const std::uint8_t*>(secreto.data()), secreto.size());
  if (auto r = apreton_visor(*canal, s, t); !r) return Fallo(r.error());
  return saludar_anfitrion(*canal, socket.fd(), hola, t);
}

Resultado<Mensaje> Visor::leer() {
  auto t = tiempos_rapidos().apreton;
  // The deadline is a point in time, so it is set afresh for each read and cleared afterwards, or
  // it would also cut off later reads on this channel. Requires canal to be set.
  canal->lector.fijar_plazo(RelojCanal::now() + t.visor);
  auto m = leer_mensaje(canal->lector);
  canal->lector.fijar_plazo(std::nullopt);
  return m;
}

Descriptor conectar_local(std::uint16_t puerto) {
  Descriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = htons(puerto);
  // Aborts instead of returning an error, so callers always get a connected socket.
  if (!s.valido() || ::connect(s.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) std::abort();
  return s;
}

ColasTcp colas_tcp(std::uint16_t puerto_anfitrion, int visor) {
  sockaddr_in propia{};
  socklen_t largo = sizeof propia;
  ::getsockname(visor, reinterpret_cast<sockaddr*>(&propia), &largo);
  char buscado[64];
  std::snprintf(buscado, sizeof buscado, "0100007F:%04X 0100007F:%04X", puerto_anfitrion, ntohs(propia.sin_port));
  std::ifstream f("/proc/net/tcp");
  std::string linea;
  while (std::getline(f, linea)) {
    if (linea.find(buscado) == std::string::npos) continue;
    std::istringstream campos(linea);
    std::string sl, l, r, st, colas;
    // The fifth field is the send and receive queue in hex, joined by a colon: 0000000A:00000010
    // gives salida 10 and entrada 16.
    campos >> sl >> l >> r >> st >> colas;
    auto dos = colas.find(':');
    return {std::stoul(colas.substr(0, dos), nullptr, 16), std::stoul(colas.substr(dos + 1), nullptr, 16)};
  }
  // With no matching row both counts are zero, which looks the same as a connection with empty
  // queues.
  return {};
}

std::string direccion_de(int socket) {
  sockaddr_in dir{};
  socklen_t largo = sizeof dir;
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&dir), &largo);
  return "127.0.0.1:" + std::to_string(ntohs(dir.sin_port));
}

bool esperar_que(const std::function<bool()>& condicion, std::chrono::milliseconds plazo) {
  auto fin = RelojAnfitrion::now() + plazo;
  // The condition is tested before the clock, so it runs at least once even with a zero bound, and
  // once more after the last sleep.
  while (!condicion()) {
    if (RelojAnfitrion::now() > fin) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

namespace {
std::size_t contar_en(const char* carpeta) {
  DIR* d = ::opendir(carpeta);
  if (!d) std::abort();
  std::size_t n = 0;
  while (auto* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}
}  // namespace

std::size_t contar_hilos() {
  // Some runtimes (ThreadSanitizer) add a helper thread at the first thread
  // start; let that happen before anything is counted.
  static const bool calentado = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)calentado;
  return contar_en("/proc/self/task");
}
std::size_t hilos_al_asentarse(std::size_t esperado) {
  // The result of the wait is ignored on purpose: the fresh count lets a failing test show the
  // real number.
  esperar_que([&] { return contar_hilos() == esperado; }, 2s);
  return contar_hilos();
}
std::vector<std::string> nombres_de_hilos() {
  std::vector<std::string> nombres;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) std::abort();
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string nombre;
    // A thread can end between the listing and this read; its name then cannot be read and it is
    // left out.
    if (std::getline(comm, nombre)) nombres.push_back(nombre);
  }
  ::closedir(d);
  return nombres;
}

bool hilo_escribiendo(const std::string& nombre) {
  bool visto = false;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) std::abort();
  while (auto* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string tarea = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(tarea + "/comm");
    std::string n;
    if (!std::getline(comm, n) || n != nombre) continue;
    std::ifstream llamada(tarea + "/syscall");
    long numero = -1;
    // The syscall file starts with a number only while the thread is blocked; for a running thread
    // it holds a word, the extraction fails and the thread does not count.
    if (llamada >> numero && (numero == SYS_sendto || numero == SYS_write || numero == SYS_sendmsg)) visto = true;
  }
  ::closedir(d);
  return visto;
}

std::size_t contar_descriptores() { return contar_en("/proc/self/fd") - 1; }  // less the one reading it

Resultado<msg::Bienvenida> CorridaPrueba::preparar(const msg::Hola&) { return BIENVENIDA_PRUEBA; }

std::string CorridaPrueba::correr(SesionAdmitida& sesion) {
  if (mirar) mirar(sesion);
  if (modo == Modo::Termina) return FIN_PRUEBA;
  // Blocks while detenido is still false, so this returns at once if the stop came first. The
  // result of sending Adios is dropped, so the ending text is the same even when the viewer has
  // already gone.
  sesion.estado.detenido.wait(false);
  (void)escribir_mensaje(sesion.acordada.canal.escritor, msg::Adios{});
  return FIN_DETENIDO;
}

FabricaCorrida fabrica(CorridaPrueba::Modo modo, std::function<void(SesionAdmitida&)> mirar) {
  // Captures by value, so the factory can be called repeatedly after this function returns, and
  // each session gets its own CorridaPrueba.
  return [modo, mirar](EstadoAnfitrion&) {
    auto c = std::make_unique<CorridaPrueba>(modo);
    c->mirar = mirar;
    return c;
  };
}

ConfigAnfitrion config_base() {
  ConfigAnfitrion c;
  c.nombre = "anfitrión de prueba";
  // Port 0 lets the kernel pick a free one; por_red_local reads the real port from the running
  // service.
  c.puerto = 0;
  return c;
}

AnfitrionPrueba::AnfitrionPrueba(ConfigAnfitrion config, FabricaCorrida corrida, TiemposAnfitrion t) {
  // Replaces whatever clocks the caller passed in. The clock and event functions point into this
  // object's own members, so it must stay in place while the service runs.
  t.reloj = reloj.funcion();
  t.segundos_unix = [] { return AHORA_PRUEBA; };
  estado = std::make_shared<EstadoAnfitrion>(std::move(config), codigo, sucesos.sumidero(), std::move(t));
  // Set before the service starts, so no connection can be accepted without a session factory.
  estado->fabrica_corrida = std::move(corrida);
  auto s = iniciar_anfitrion(estado);
  if (!s) std::abort();
  servicio.emplace(std::move(*s));
}

Visor AnfitrionPrueba::por_llamada(bool desatendido, std::optional<std::string> boleto) {
  ConexionLocal c;
  aceptar_sesion(estado, std::move(c.servidor), "por internet", desatendido, std::move(boleto));
  return Visor(std::move(c.cliente));
}

}  // namespace prueba
