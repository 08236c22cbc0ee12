#include "apoyo/servicio_cuentas.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "apoyo/certificados.hpp"

namespace prueba {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

bool igual_sin_caso(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool encaja(std::string_view patron, std::string_view camino) {
  auto marca = patron.find("{id}");
  if (marca == patron.npos) return patron == camino;
  if (!camino.starts_with(patron.substr(0, marca))) return false;
  std::string_view numero = camino.substr(marca);
  return !numero.empty() && numero.find_first_not_of("0123456789") == numero.npos;
}

const char* razon(int estado) {
  switch (estado) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    default: return "Estado";
  }
}

}  // namespace

const std::vector<Ruta>& rutas_de_cuentas() {
  static const std::vector<Ruta> rutas = {
      {"POST", "/acceso"},        {"POST", "/acceso/entrar"}, {"POST", "/acceso/verificar"},
      {"POST", "/pase"},          {"POST", "/desatendido"},   {"DELETE", "/desatendido"},
      {"POST", "/inscribir"},     {"GET", "/equipo/secreto"}, {"POST", "/turno/abrir"},
      {"POST", "/turno/pase"},    {"POST", "/turno/boleto"},  {"GET", "/turno/equipos"},
      {"DELETE", "/turno"},       {"GET", "/desatendidos"},   {"PATCH", "/desatendidos/{id}"},
  };
  return rutas;
}

std::optional<std::string> PeticionVista::cabecera(std::string_view nombre) const {
  for (const auto& [n, v] : cabeceras) {
    if (igual_sin_caso(n, nombre)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> PeticionVista::portador() const {
  auto a = cabecera("Authorization");
  if (!a || !a->starts_with("Bearer ")) return std::nullopt;
  return a->substr(7);
}

nlohmann::json PeticionVista::json() const {
  auto j = nlohmann::json::parse(cuerpo, nullptr, false);
  return j.is_discarded() ? nlohmann::json(nullptr) : j;
}

Respuesta Respuesta::json(int estado, const nlohmann::json& cuerpo) { return {estado, cuerpo.dump(), {}, Entrega::Completa}; }
Respuesta Respuesta::cruda(int estado, std::string cuerpo) { return {estado, std::move(cuerpo), {}, Entrega::Completa}; }
Respuesta Respuesta::con(Entrega entrega) {
  Respuesta r;
  r.entrega = entrega;
  return r;
}

struct ServicioCuentas::Impl {
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor aceptor{io};
  std::string ca;
  std::uint16_t puerto = 0;

  mutable std::mutex m;
  mutable std::condition_variable cambio;
  bool parando = false;
  bool retenido = false;
  std::string retenida;  // "METHOD /camino" held; empty: every route
  std::uint64_t tanda = 0;  // bumped by soltar()
  std::vector<PeticionVista> vistas;
  std::map<std::string, std::deque<Respuesta>> guiones;  // "METHOD /camino"
  std::map<std::string, Manejador> manejadores;
  std::set<int> abiertos;  // descriptors of live connections
  std::vector<std::thread> hilos;
  std::thread aceptador;

  static std::string llave(const std::string& metodo, const std::string& camino) { return metodo + " " + camino; }

  // The route of the table a request is for, as "METHOD /camino".
  static std::optional<std::string> ruta_de(const PeticionVista& p) {
    std::string_view camino = p.ruta;
    if (auto q = camino.find('?'); q != camino.npos) camino = camino.substr(0, q);
    if (!camino.starts_with("/api/")) return std::nullopt;
    camino.remove_prefix(4);
    for (const auto& r : rutas_de_cuentas()) {
      if (r.metodo == p.metodo && encaja(r.camino, camino)) return llave(r.metodo, r.camino);
    }
    return std::nullopt;
  }

  Respuesta elegir(const PeticionVista& p) {
    auto ruta = ruta_de(p);
    if (!ruta) return Respuesta::cruda(404, "{}");
    Manejador manejador;
    {
      std::lock_guard l(m);
      auto& cola = guiones[*ruta];
      if (!cola.empty()) {
        Respuesta resp = std::move(cola.front());
        cola.pop_front();
        return resp;
      }
      if (auto it = manejadores.find(*ruta); it != manejadores.end()) manejador = it->second;
    }
    // Outside the lock: a handler keeps its own state.
    if (manejador) return manejador(p);
    return Respuesta{};
  }

  void atender(tcp::socket socket) {
    pthread_setname_np(pthread_self(), "cuentas-prueba");
    const int fd = socket.native_handle();
    {
      std::lock_guard l(m);
      if (parando) return;
      abiertos.insert(fd);
    }
    asio::ssl::stream<tcp::socket> flujo(std::move(socket), tls);
    error_code ec;
    auto cerrar = [&] {
      std::lock_guard l(m);
      abiertos.erase(fd);
      error_code e;
      flujo.next_layer().shutdown(tcp::socket::shutdown_both, e);
      flujo.next_layer().close(e);
    };
    flujo.handshake(asio::ssl::stream_base::server, ec);
    if (ec) return cerrar();
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> lector;
    lector.body_limit(16 * 1024 * 1024);
    http::read(flujo, buffer, lector, ec);
    if (ec) return cerrar();
    auto& req = lector.get();
    PeticionVista vista;
    vista.metodo = std::string(req.method_string());
    vista.ruta = std::string(req.target());
    for (const auto& campo : req) vista.cabeceras.emplace_back(std::string(campo.name_string()), std::string(campo.value()));
    vista.cuerpo = req.body();
    std::uint64_t mi_tanda;
    {
      std::lock_guard l(m);
      vistas.push_back(vista);
      mi_tanda = tanda;
    }
    cambio.notify_all();
    const std::string ruta = ruta_de(vista).value_or("");
    {
      // Held before the reply is chosen, so a handler answers from the
      // state as it is when the request is let go.
      std::unique_lock l(m);
      cambio.wait(l, [&] { return parando || !retenido || (!retenida.empty() && retenida != ruta) || tanda != mi_tanda; });
    }
    Respuesta r = elegir(vista);
    {
      std::unique_lock l(m);
      if (r.entrega == Entrega::Callar) cambio.wait(l, [&] { return parando || tanda != mi_tanda; });
      if (parando) {
        l.unlock();
        return cerrar();
      }
    }
    if (r.entrega == Entrega::CerrarAntes || r.entrega == Entrega::Callar) return cerrar();
    std::string cabeza = "HTTP/1.1 " + std::to_string(r.estado) + " " + razon(r.estado) + "\r\n";
    cabeza += "Content-Type: application/json\r\n";
    cabeza += "Content-Length: " + std::to_string(r.cuerpo.size()) + "\r\n";
    for (const auto& [n, v] : r.cabeceras) cabeza += n + ": " + v + "\r\n";
    cabeza += "Connection: close\r\n\r\n";
    asio::write(flujo, asio::buffer(cabeza), ec);
    if (!ec) {
      std::string_view cuerpo = r.cuerpo;
      if (r.entrega == Entrega::CortarCuerpo) cuerpo = cuerpo.substr(0, cuerpo.size() / 2);
      asio::write(flujo, asio::buffer(cuerpo.data(), cuerpo.size()), ec);
      if (!ec && r.entrega == Entrega::Completa) flujo.shutdown(ec);
    }
    cerrar();
  }

  void aceptar() {
    pthread_setname_np(pthread_self(), "cuentas-acepta");
    for (;;) {
      error_code ec;
      tcp::socket s(io);
      aceptor.accept(s, ec);
      std::lock_guard l(m);
      if (parando) return;
      if (ec) continue;
      hilos.emplace_back([this, s = std::move(s)]() mutable { atender(std::move(s)); });
    }
  }
};

ServicioCuentas::ServicioCuentas(Certificado certificado) : impl_(std::make_unique<Impl>()) {
  auto& s = *impl_;
  Certificados propio = crear_certificados(certificado == Certificado::NombreAjeno ? "otro.invalid" : "localhost");
  s.ca = propio.ca;
  const Certificados servido = certificado == Certificado::CaAjena ? crear_certificados("localhost") : propio;
  s.tls.use_certificate_chain(asio::buffer(servido.certificado));
  s.tls.use_private_key(asio::buffer(servido.llave), asio::ssl::context::pem);
  tcp::endpoint punto(asio::ip::make_address("127.0.0.1"), 0);
  s.aceptor.open(punto.protocol());
  s.aceptor.set_option(tcp::acceptor::reuse_address(true));
  s.aceptor.bind(punto);
  s.aceptor.listen();
  s.puerto = s.aceptor.local_endpoint().port();
  s.aceptador = std::thread([&s] { s.aceptar(); });
}

ServicioCuentas::~ServicioCuentas() {
  auto& s = *impl_;
  {
    std::lock_guard l(s.m);
    s.parando = true;
    // Wakes the blocking accept and every connection's read.
    ::shutdown(s.aceptor.native_handle(), SHUT_RDWR);
    for (int fd : s.abiertos) ::shutdown(fd, SHUT_RDWR);
  }
  s.cambio.notify_all();
  s.aceptador.join();
  std::vector<std::thread> hilos;
  {
    std::lock_guard l(s.m);
    hilos.swap(s.hilos);
  }
  for (auto& h : hilos) h.join();
}

std::uint16_t ServicioCuentas::puerto() const { return impl_->puerto; }
std::string ServicioCuentas::servidor() const { return "wss://localhost:" + std::to_string(impl_->puerto); }
std::string ServicioCuentas::base() const { return "https://localhost:" + std::to_string(impl_->puerto) + "/api"; }
const std::string& ServicioCuentas::ca() const { return impl_->ca; }

void ServicioCuentas::guion(const std::string& metodo, const std::string& camino, Respuesta respuesta) {
  std::lock_guard l(impl_->m);
  impl_->guiones[Impl::llave(metodo, camino)].push_back(std::move(respuesta));
}

void ServicioCuentas::manejar(const std::string& metodo, const std::string& camino, Manejador manejador) {
  std::lock_guard l(impl_->m);
  impl_->manejadores[Impl::llave(metodo, camino)] = std::move(manejador);
}

void ServicioCuentas::retener(const std::string& metodo, const std::string& camino) {
  std::lock_guard l(impl_->m);
  impl_->retenido = true;
  impl_->retenida = metodo.empty() ? std::string() : Impl::llave(metodo, camino);
}

void ServicioCuentas::soltar() {
  {
    std::lock_guard l(impl_->m);
    impl_->retenido = false;
    ++impl_->tanda;
  }
  impl_->cambio.notify_all();
}

std::vector<PeticionVista> ServicioCuentas::peticiones() const {
  std::lock_guard l(impl_->m);
  return impl_->vistas;
}

bool ServicioCuentas::esperar_peticiones(std::size_t n, std::chrono::milliseconds limite) const {
  std::unique_lock l(impl_->m);
  return impl_->cambio.wait_for(l, limite, [&] { return impl_->vistas.size() >= n; });
}

}  // namespace prueba
