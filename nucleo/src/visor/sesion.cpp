#include "visor/sesion.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include "archivos/textos.hpp"
#include "sistema/borrar.hpp"
#include "sistema/hilos.hpp"
#include "sistema/nombres.hpp"
#include "texto/espacios.hpp"
#include "texto/puerto.hpp"
#include "portapapeles/vigilante.hpp"

namespace nucleo {

namespace {

constexpr const char* CERRASTE = "Cerraste la sesión.";
constexpr const char* CERRO = "El otro equipo cerró la conexión.";
constexpr const char* DEJO_DE_COMPARTIR = "El otro equipo dejó de compartir.";
constexpr const char* SIN_ARCHIVOS = "Ese equipo tiene una versión de Brelm Vurno sin archivos: hay que actualizarlo.";

Fallo sesion_terminada() { return Fallo(ErrorNucleo::rechazado(std::string(SESION_TERMINO))); }

std::string texto_de_fin(const ErrorNucleo& e, bool cerrado) {
  if (cerrado) return CERRASTE;
  if (e.tipo == TipoError::Red && e.red == TipoRed::FinInesperado) return CERRO;
  return "Se cortó la conexión (" + mostrar_error_nucleo(e) + ").";
}

}  // namespace

bool lanzar_portapapeles_visor(FabricaPortapapeles fabrica, ReceptorTextos textos, std::shared_ptr<ColaEnvio> salida,
                               TiemposPortapapeles tiempos) {
  // The same cycle as the host's watcher, sending through the outgoing queue.
  auto hilo = lanzar_portapapeles_anfitrion(std::move(fabrica), std::move(textos),
                                            [salida](Mensaje m) { return salida->enviar(std::move(m)); }, tiempos);
  if (!hilo) return false;
  hilo->detach();
  return true;
}

void hilo_visor(BucleVisor b) {
  EnvioCola envio(b.salida);
  std::string fin;
  for (;;) {
    auto leido = leer_mensaje(b.lector);
    if (!leido) {
      fin = texto_de_fin(leido.error(), b.cerrado->load());
      break;
    }
    Mensaje& m = *leido;
    if (auto* c = std::get_if<msg::Cuadro>(&m)) {
      // Acknowledged at once, whatever the page does with it: the host's
      // pacing depends on this loop only.
      (void)b.salida->enviar(msg::Listo{});
      b.aviso(evento::Cuadro{std::move(c->jpeg)});
    } else if (auto* v = std::get_if<msg::Video>(&m)) {
      (void)b.salida->enviar(msg::Listo{});
      b.aviso(evento::Video{v->clave, std::move(v->datos)});
    } else if (auto* bl = std::get_if<msg::Bloqueo>(&m)) {
      b.aviso(evento::Bloqueo{bl->motivo});
    } else if (auto* p = std::get_if<msg::Portapapeles>(&m)) {
      if (b.portapapeles) (void)b.portapapeles->enviar(std::move(p->texto));
    } else if (es<msg::Adios>(m)) {
      fin = DEJO_DE_COMPARTIR;
      break;
    } else if (auto* car = std::get_if<msg::Carpeta>(&m)) {
      // A listing nobody asked for (up to a whole frame each) goes no further.
      if (b.archivos && b.archivos->tomar_carpeta_pedida())
        b.aviso(evento::Carpeta{std::move(car->ruta), std::move(car->padre), std::move(car->entradas),
                                std::move(car->error)});
    } else if (b.archivos) {
      (void)atender_mensaje_visor(*b.archivos, envio, m);
    }
    if (b.pagina_llena && b.pagina_llena()) {
      // The host is told, as a close from this side would; the handle
      // stays until the page lets it go.
      (void)b.salida->enviar(msg::Adios{});
      fin = FIN_PAGINA_LLENA;
      break;
    }
  }
  if (b.archivos) b.archivos->transferencias.cancelar_transferencias();
  b.aviso(evento::Fin{fin});
  // Leaving drops the clipboard sender, which ends the clipboard thread;
  // the reader closes its descriptor and wipes its key.
}

Resultado<void> enviar_a_sesion(Visor& v, Mensaje mensaje) {
  std::lock_guard l(v.m_salida);
  if (!v.salida) return sesion_terminada();
  return v.salida->enviar(std::move(mensaje));
}

Resultado<std::shared_ptr<ArchivosVisor>> exigir_archivos(Visor& v) {
  if (!v.archivos) return Fallo(ErrorNucleo::rechazado(SIN_ARCHIVOS));
  return v.archivos;
}

void visor_cerrar(Visor& v) {
  if (v.cerrado->exchange(true)) return;
  {
    std::lock_guard l(v.m_salida);
    if (v.salida) {
      (void)v.salida->enviar(msg::Adios{});
      v.salida->cerrar();
      v.salida.reset();
    }
  }
  {
    std::lock_guard l(v.m_escritor);
    // Never an unbounded wait: the close may run on the window's thread.
    if (v.escritor_termino.valid()) (void)v.escritor_termino.wait_for(v.tiempos.gracia_cierre);
  }
  if (v.socket.valido()) ::shutdown(v.socket.fd(), SHUT_RDWR);
}

Visor::~Visor() {
  visor_cerrar(*this);
  // The shut-down connection has released a writer blocked in a write.
  std::lock_guard l(m_escritor);
  if (escritor.joinable()) escritor.join();
}

Resultado<std::uint32_t> mandar_archivo(Visor& v, const std::filesystem::path& ruta) {
  auto archivos = exigir_archivos(v);
  if (!archivos) return Fallo(archivos.error());
  std::shared_ptr<ColaEnvio> salida;
  {
    std::lock_guard l(v.m_salida);
    salida = v.salida;
  }
  if (!salida) {
    std::error_code ec;
    if (std::filesystem::is_directory(ruta, ec))
      return Fallo(ErrorNucleo::rechazado(std::string(textos::CARPETAS_NO)));
    return sesion_terminada();
  }
  return ofrecer_archivo(*archivos, std::make_shared<EnvioCola>(std::move(salida)), ruta);
}

Resultado<void> pedir_carpeta_visor(Visor& v, const std::string& ruta) {
  auto archivos = exigir_archivos(v);
  if (!archivos) return Fallo(archivos.error());
  // Counted before it can be answered.
  (*archivos)->anotar_carpeta_pedida();
  auto r = enviar_a_sesion(v, msg::PedirCarpeta{ruta});
  if (!r) (*archivos)->olvidar_carpeta_pedida();
  return r;
}

PeticionSesion::~PeticionSesion() { borrar_texto(secreto); }

std::string solo_digitos(std::string_view codigo) {
  std::string s;
  for (char c : codigo)
    if (c >= '0' && c <= '9') s += c;
  return s;
}

namespace {

// An IP literal (v4, or v6 with or without brackets) into `dir`.
bool ip_literal(std::string ip, std::uint16_t puerto, sockaddr_storage& dir, socklen_t& largo) {
  if (ip.size() > 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&dir);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&dir);
  dir = {};
  if (::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(puerto);
    largo = sizeof *v4;
    return true;
  }
  if (::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(puerto);
    largo = sizeof *v6;
    return true;
  }
  return false;
}

Resultado<Descriptor> conectar_con_plazo(const sockaddr* dir, socklen_t largo, std::chrono::milliseconds plazo) {
  Descriptor s(::socket(dir->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valido()) return Fallo(ErrorNucleo::de_red(errno));
  if (::connect(s.fd(), dir, largo) != 0) {
    if (errno != EINPROGRESS) return Fallo(ErrorNucleo::de_red(errno));
    pollfd p{s.fd(), POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(plazo.count()));
    while (r < 0 && errno == EINTR);
    if (r < 0) return Fallo(ErrorNucleo::de_red(errno));
    if (r == 0) return Fallo(ErrorNucleo::de_red(TipoRed::TiempoAgotado));
    int error = 0;
    socklen_t el = sizeof error;
    ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &el);
    if (error != 0) return Fallo(ErrorNucleo::de_red(error));
  }
  int banderas = ::fcntl(s.fd(), F_GETFL);
  ::fcntl(s.fd(), F_SETFL, banderas & ~O_NONBLOCK);
  return s;
}

}  // namespace

DestinoLeido leer_destino(std::string_view crudo) {
  std::string destino(recortar_espacios(crudo));
  sockaddr_storage dir;
  socklen_t largo = 0;
  const auto dos_puntos = destino.rfind(':');
  const auto puerto =
      dos_puntos == std::string::npos ? std::nullopt : leer_puerto(std::string_view(destino).substr(dos_puntos + 1));
  if (puerto && (destino.find(':') == dos_puntos || destino.front() == '[')) {
    std::string ip = destino.substr(0, dos_puntos);
    if (ip_literal(ip, *puerto, dir, largo)) {  // "a.b.c.d:port" or "[v6]:port"
      if (ip.front() == '[') ip = ip.substr(1, ip.size() - 2);
      return {destino, ip, std::to_string(*puerto), true};
    }
  }
  if (ip_literal(destino, PUERTO_RED_LOCAL, dir, largo)) {
    std::string ip = destino;
    if (ip.front() == '[') ip = ip.substr(1, ip.size() - 2);
    return {destino, ip, std::to_string(PUERTO_RED_LOCAL), true};
  }
  // A name: with a colon it goes to the resolver as host and port.
  if (dos_puntos != std::string::npos)
    return {destino, destino.substr(0, dos_puntos), destino.substr(dos_puntos + 1), false};
  return {destino, destino, std::to_string(PUERTO_RED_LOCAL), false};
}

Resultado<Descriptor> conectar_a_direccion(std::string_view destino_crudo, const TiemposVisor& tiempos) {
  const DestinoLeido d = leer_destino(destino_crudo);
  if (d.literal) {
    sockaddr_storage dir;
    socklen_t largo = 0;
    ip_literal(d.host, leer_puerto(d.servicio).value_or(0), dir, largo);
    return conectar_con_plazo(reinterpret_cast<sockaddr*>(&dir), largo, tiempos.conexion);
  }
  addrinfo pista{};
  pista.ai_family = AF_INET;
  pista.ai_socktype = SOCK_STREAM;
  std::optional<Resolucion> resuelto;
  if (d.host.empty()) {
    resuelto.emplace().codigo = EAI_NONAME;
  } else {
    resuelto = resolver_con_plazo(d.host, d.servicio, pista, tiempos.resolucion);
    if (!resuelto) return Fallo(ErrorNucleo::de_red(TipoRed::TiempoAgotado));
  }
  const int r = resuelto->codigo;
  const addrinfo* lista = resuelto->lista.get();
  // A name with only IPv6 addresses is not found: the session takes IPv4 only.
  if (r == EAI_NONAME || r == EAI_NODATA || r == EAI_ADDRFAMILY || (r == 0 && !lista) || r == EAI_SERVICE)
    return Fallo(ErrorNucleo::rechazado("No se encontró el equipo «" + d.texto + "»."));
  if (r == EAI_SYSTEM) return Fallo(ErrorNucleo::de_red(resuelto->error_sistema));
  // The resolver failed (its name server, for one): its own words, not a
  // host that does not answer.
  if (r != 0) return Fallo(ErrorNucleo{TipoError::Red, ::gai_strerror(r), TipoRed::Sistema, 0});
  return conectar_con_plazo(lista->ai_addr, lista->ai_addrlen, tiempos.conexion);
}

Resultado<std::unique_ptr<Visor>> iniciar_sesion_visor(Descriptor socket, PeticionSesion peticion,
                                                       std::shared_ptr<CanalesSesion> canales,
                                                       FabricaPortapapeles portapapeles,
                                                       const TiemposVisor& tiempos) {
  auto canal = preparar_canal_visor(socket.fd(), tiempos.apreton);
  if (!canal) return Fallo(canal.error());
  std::span<const std::uint8_t> secreto(reinterpret_cast<const std::uint8_t*>(peticion.secreto.data()),
                                        peticion.secreto.size());
  auto apreton = apreton_visor(*canal, secreto, tiempos.apreton);
  // Once the exchange has it the secret is needed no more.
  borrar_texto(peticion.secreto);
  if (!apreton) return Fallo(apreton.error());
  msg::Hola hola{peticion.nombre, peticion.codecs, SISTEMA_VISOR, CAPACIDADES_VISOR};
  auto bienvenida = saludar_anfitrion(*canal, socket.fd(), hola, tiempos.apreton);
  if (!bienvenida) return Fallo(bienvenida.error());
  vigilar_conexion(socket.fd(), tiempos.sondeo);

  auto visor = std::make_unique<Visor>();
  visor->tiempos = tiempos;
  visor->bienvenida = *bienvenida;
  visor->salida = std::make_shared<ColaEnvio>();
  // From here a failure drops the handle, which closes and shuts the socket.
  visor->socket = std::move(socket);
  AvisoVisor aviso = aviso_visor(canales);

  std::optional<EmisorTextos> textos;
  if ((bienvenida->capacidades & CAP_PORTAPAPELES) && portapapeles) {
    auto [emisor, receptor] = canal_textos();
    // Without the thread the session goes on without clipboard.
    if (lanzar_portapapeles_visor(std::move(portapapeles), std::move(receptor), visor->salida, tiempos.portapapeles))
      textos.emplace(std::move(emisor));
  }
  visor->archivos = crear_archivos_visor(bienvenida->capacidades & CAP_ARCHIVOS,
                                         [aviso](EventoArchivo e) { aviso(std::move(e)); });

  // The writer first: a loop without a writer would keep the connection
  // (and the host's session) alive with nobody to close it.
  try {
    std::promise<void> termino;
    visor->escritor_termino = termino.get_future().share();
    visor->escritor = std::thread([cola = visor->salida, e = std::move(canal->escritor),
                                   t = std::move(termino)]() mutable {
      nombrar_hilo("vurno-envio");
      hilo_envio(*cola, std::move(e));
      t.set_value();
    });
  } catch (const std::system_error& e) {
    return Fallo(ErrorNucleo::de_red(e.code().value()));
  }
  BucleVisor bucle{std::move(canal->lector), visor->salida, std::move(textos), aviso, visor->cerrado,
                   visor->archivos, [canales] { return canales->eventos_lleno(); }};
  try {
    std::thread([b = std::move(bucle)]() mutable {
      nombrar_hilo("vurno-visor");
      hilo_visor(std::move(b));
    }).detach();
  } catch (const std::system_error& e) {
    // The handle goes: the writer gets its queue closed and is joined, the
    // socket is shut down and closed; the reader went with the lambda.
    return Fallo(ErrorNucleo::de_red(e.code().value()));
  }
  return visor;
}

}  // namespace nucleo
