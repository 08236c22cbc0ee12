#include "anfitrion/estado.hpp"

#include <fcntl.h>
#include <sys/socket.h>

namespace nucleo {

std::uint64_t segundos_unix_del_sistema() {
  using namespace std::chrono;
  auto s = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

EnEspera::Anotacion EnEspera::anotar(int socket) {
  std::lock_guard candado(m_);
  if (despiertos_) return {};
  int copia = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (copia < 0) return {};
  auto id = siguiente_++;
  sockets_.push_back({id, Descriptor(copia)});
  return Anotacion(this, id);
}

void EnEspera::quitar(std::uint64_t id) {
  std::lock_guard candado(m_);
  std::erase_if(sockets_, [id](const Anotado& a) { return a.id == id; });
}

void EnEspera::pasar_a_sesion(std::uint64_t id) {
  std::lock_guard candado(m_);
  for (auto& a : sockets_)
    if (a.id == id) {
      a.sesion = true;
      // A stop that came first has cut the handshake's socket already.
      if (despiertos_) ::shutdown(a.socket.fd(), SHUT_RD);
    }
}

void EnEspera::despertar_todos() {
  std::lock_guard candado(m_);
  despiertos_ = true;
  for (auto& a : sockets_) ::shutdown(a.socket.fd(), a.sesion ? SHUT_RD : SHUT_RDWR);
}

void EnEspera::cortar_todos() {
  std::lock_guard candado(m_);
  despiertos_ = true;
  for (auto& a : sockets_) ::shutdown(a.socket.fd(), SHUT_RDWR);
}

bool EstadoAnfitrion::esperar_detencion(std::chrono::milliseconds como_mucho) {
  std::unique_lock candado(mutex_cambio);
  return cambio.wait_for(candado, como_mucho, [&] { return detenido.load(); });
}

void EstadoAnfitrion::avisar_cambio() {
  { std::lock_guard candado(mutex_cambio); }
  cambio.notify_all();
}

EstadoAnfitrion::EstadoAnfitrion(ConfigAnfitrion config_, std::shared_ptr<CodigoCompartido> codigo_,
                                 AvisoAnfitrion aviso_, TiemposAnfitrion tiempos_)
    : config(std::move(config_)), codigo(std::move(codigo_)), aviso(std::move(aviso_)), tiempos(std::move(tiempos_)) {}

EstadoAnfitrion::~EstadoAnfitrion() {
  // A stopped service has joined every session thread. Without a stop, the
  // last holder may be a session thread itself, which cannot join itself.
  for (auto& h : hilos_sesion) {
    if (!h.hilo.joinable()) continue;
    if (h.hilo.get_id() == std::this_thread::get_id())
      h.hilo.detach();
    else
      h.hilo.join();
  }
}

void anotar_codigo_equivocado(EstadoAnfitrion& estado) {
  if (estado.fallos_codigo.fetch_add(1) < FALLOS_TOLERADOS) return;
  estado.fallos_codigo.store(0);
  // A viewer still typing the old code must be shown the new one.
  estado.avisar(suceso::CodigoNuevo{estado.codigo->renovar()});
}

void anotar_clave_equivocada(EstadoAnfitrion& estado) {
  if (estado.fallos_clave.fetch_add(1) < FALLOS_TOLERADOS) return;
  estado.fallos_clave.store(0);
  auto hasta = estado.tiempos.reloj() + estado.tiempos.bloqueo;
  std::lock_guard candado(estado.mutex_bloqueo);
  estado.bloqueo_hasta = hasta;
}

std::chrono::milliseconds pausa_llave_distinta(EstadoAnfitrion& estado) {
  const auto& t = estado.tiempos;
  const auto ahora = t.reloj();
  std::lock_guard candado(estado.mutex_pausas);
  if (estado.ultimo_errado && ahora - *estado.ultimo_errado >= t.calma_pausas) estado.secretos_errados = 0;
  estado.ultimo_errado = ahora;
  const auto n = estado.secretos_errados++;
  auto pausa = t.apreton.espera_llave_distinta;
  for (std::uint32_t i = 0; i < n && pausa < t.pausa_maxima; ++i) pausa *= 2;
  return std::min(pausa, t.pausa_maxima);
}

void olvidar_pausas(EstadoAnfitrion& estado) {
  std::lock_guard candado(estado.mutex_pausas);
  estado.secretos_errados = 0;
  estado.ultimo_errado.reset();
}

}  // namespace nucleo
