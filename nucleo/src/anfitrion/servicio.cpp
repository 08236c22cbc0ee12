#include "anfitrion/servicio.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "anfitrion/rechazos.hpp"
#include "anfitrion/sesion.hpp"
#include "anfitrion/textos.hpp"
#include "sistema/hilos.hpp"

namespace nucleo {

namespace {

// Connections past the backlog wait for the kernel's handshake retries (1 s,
// 3 s, 7 s, 15 s...): a burst of them must queue instead.
constexpr int COLA_ESCUCHA = SOMAXCONN;

std::string texto_direccion(const sockaddr_in& dir) {
  char ip[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &dir.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(dir.sin_port));
}

}  // namespace

Resultado<EscuchaLocal> abrir_red_local(std::uint16_t puerto) {
  Descriptor s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valido()) return Fallo(ErrorNucleo::de_red(errno));
  int uno = 1;
  // A restart must not wait for the old connections' TIME_WAIT.
  if (::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno) != 0) return Fallo(ErrorNucleo::de_red(errno));
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_ANY);
  dir.sin_port = htons(puerto);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) return Fallo(ErrorNucleo::de_red(errno));
  if (::listen(s.fd(), COLA_ESCUCHA) != 0) return Fallo(ErrorNucleo::de_red(errno));
  socklen_t largo = sizeof dir;
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&dir), &largo) != 0) return Fallo(ErrorNucleo::de_red(errno));
  return EscuchaLocal{std::move(s), ntohs(dir.sin_port)};
}

void escuchar_red_local(std::shared_ptr<EstadoAnfitrion> estado, Descriptor escucha) {
  const auto espera = static_cast<int>(estado->tiempos.espera_escucha.count());
  // A busy refusal is drained here between accepts, never waited for: one
  // waiting on a silent peer would hold up every connection behind it.
  RechazosEnCurso rechazos(estado->tiempos.rechazo_ocupado);
  const RechazoOcupado rechazar = [&](Descriptor s) { rechazos.rechazar(std::move(s), FRASE_OCUPADO); };
  std::vector<pollfd> esperas;
  while (!estado->detenido) {
    sockaddr_in dir{};
    socklen_t largo = sizeof dir;
    int fd = ::accept4(escucha.fd(), reinterpret_cast<sockaddr*>(&dir), &largo, SOCK_CLOEXEC);
    if (fd >= 0) {
      aceptar_sesion(estado, Descriptor(fd), texto_direccion(dir), false, std::nullopt, rechazar);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Waiting on the listener itself answers a new viewer at once; the
      // step bounds how late the stop flag is seen.
      esperas.assign(1, pollfd{escucha.fd(), POLLIN, 0});
      const int hasta = rechazos.preparar(esperas, espera);
      ::poll(esperas.data(), esperas.size(), hasta);
      rechazos.atender(esperas, 1);
      continue;
    }
    // Out of descriptors and the like: give the system a moment, draining
    // meanwhile (each drain ended frees a descriptor).
    esperas.clear();
    const int hasta = rechazos.preparar(esperas, espera);
    ::poll(esperas.data(), esperas.size(), hasta);
    rechazos.atender(esperas, 0);
  }
}

ServicioAnfitrion& ServicioAnfitrion::operator=(ServicioAnfitrion&& otro) noexcept {
  if (this != &otro) {
    anfitrion_detener(*this);
    hilos = std::move(otro.hilos);
    estado = std::move(otro.estado);
    puerto = otro.puerto;
  }
  return *this;
}

ServicioAnfitrion::~ServicioAnfitrion() { anfitrion_detener(*this); }

Resultado<ServicioAnfitrion> iniciar_anfitrion(std::shared_ptr<EstadoAnfitrion> estado) {
  auto escucha = abrir_red_local(estado->config.puerto);
  if (!escucha) return Fallo(escucha.error());
  ServicioAnfitrion servicio(estado);
  servicio.puerto = escucha->puerto;
  try {
    servicio.hilos.emplace_back([estado, s = std::move(escucha->socket)]() mutable {
      nombrar_hilo("vurno-red-local");
      escuchar_red_local(std::move(estado), std::move(s));
    });
  } catch (const std::system_error& e) {
    return Fallo(ErrorNucleo::de_red(e.code().value()));
  }
  return servicio;
}

void anfitrion_detener(ServicioAnfitrion& servicio) {
  if (!servicio.estado) return;
  auto& estado = *servicio.estado;
  estado.detenido.store(true);
  estado.detenido.notify_all();
  estado.avisar_cambio();
  // No input is taken from here on: the sessions' reads end at once.
  estado.en_espera.despertar_todos();
  for (auto& h : servicio.hilos)
    if (h.joinable()) h.join();
  servicio.hilos.clear();

  std::vector<HiloSesion> sesiones;
  {
    std::lock_guard candado(estado.mutex_hilos);
    sesiones.swap(estado.hilos_sesion);
  }
  // Each session says Adios within the grace; a write still blocked then
  // (a viewer that does not read) is cut.
  {
    const auto hasta = std::chrono::steady_clock::now() + estado.tiempos.gracia_adios;
    std::unique_lock candado(estado.mutex_cambio);
    const bool acabadas = estado.cambio.wait_until(candado, hasta, [&] {
      return std::all_of(sesiones.begin(), sesiones.end(), [](const HiloSesion& h) { return h.acabado->load(); });
    });
    candado.unlock();
    if (!acabadas) estado.en_espera.cortar_todos();
  }
  for (auto& h : sesiones)
    if (h.hilo.joinable()) h.hilo.join();
}

}  // namespace nucleo
