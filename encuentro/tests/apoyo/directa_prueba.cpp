#include "apoyo/directa_prueba.hpp"

#include <atomic>
#include <chrono>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "cliente/entorno_red.hpp"

namespace prueba {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace encuentro;

namespace {

// Counts the halves alive, for a test that wants to see them dropped.
class Contada {
 public:
  explicit Contada(std::shared_ptr<std::atomic<int>> vivas) : vivas_(std::move(vivas)) {
    if (vivas_) ++*vivas_;
  }
  ~Contada() {
    if (vivas_) --*vivas_;
  }
  Contada(const Contada&) = delete;
  Contada& operator=(const Contada&) = delete;

 private:
  std::shared_ptr<std::atomic<int>> vivas_;
};

void cancelar(const std::shared_ptr<tcp::socket>& s) {
  asio::post(s->get_executor(), [s] {
    error_code ignorado;
    s->cancel(ignorado);
  });
}

class Escritura : public EscrituraDirecta {
 public:
  Escritura(std::shared_ptr<tcp::socket> s, std::shared_ptr<std::atomic<int>> vivas)
      : s_(std::move(s)), contada_(std::move(vivas)) {}
  void escribir(std::shared_ptr<const std::vector<std::uint8_t>> datos, AlEscribir hecho) override {
    asio::async_write(*s_, asio::buffer(*datos), [s = s_, datos, hecho](error_code ec, std::size_t) { hecho(ec); });
  }
  void cerrar() override {
    error_code ignorado;
    s_->shutdown(tcp::socket::shutdown_send, ignorado);
  }
  void abandonar() override { cancelar(s_); }

 private:
  std::shared_ptr<tcp::socket> s_;
  Contada contada_;
};

class Lectura : public LecturaDirecta {
 public:
  Lectura(std::shared_ptr<tcp::socket> s, std::shared_ptr<std::atomic<int>> vivas)
      : s_(std::move(s)), contada_(std::move(vivas)) {}
  ~Lectura() override {
    error_code ignorado;
    s_->cancel(ignorado);
  }
  void leer(std::shared_ptr<std::vector<std::uint8_t>> destino, AlLeer hecho) override {
    s_->async_read_some(asio::buffer(*destino), [s = s_, destino, hecho](error_code ec, std::size_t n) { hecho(ec, n); });
  }
  void abandonar() override { cancelar(s_); }

 private:
  std::shared_ptr<tcp::socket> s_;
  Contada contada_;
};

}  // namespace

PasoDirecto paso_sobre(nucleo::Descriptor socket, std::shared_ptr<std::atomic<int>> vivas) {
  // One strand for both halves: a read and a write may be pending together.
  auto s = std::make_shared<tcp::socket>(asio::make_strand(EntornoRed::obtener().contexto()));
  s->assign(tcp::v4(), socket.soltar());
  return {std::make_unique<Escritura>(s, vivas), std::make_unique<Lectura>(s, vivas)};
}

namespace {

class TareaPrueba : public TareaDirecta {
 public:
  explicit TareaPrueba(std::shared_ptr<DirectaPrueba::Estado> e) : e_(std::move(e)) {}
  void candidatos_del_otro(std::string texto) override {
    std::lock_guard l(e_->m);
    e_->candidatos.push_back(std::move(texto));
    e_->cv.notify_all();
  }
  void detener() override {
    std::lock_guard l(e_->m);
    e_->detenida = true;
    e_->cv.notify_all();
  }

 private:
  std::shared_ptr<DirectaPrueba::Estado> e_;
};

}  // namespace

FabricaDirecta DirectaPrueba::fabrica(std::string texto_propio) {
  return [e = e_, texto_propio](const OpcionesDirecta&, EnlacePuente enlace) -> std::unique_ptr<TareaDirecta> {
    enlace.enviar_texto(texto_propio);
    std::lock_guard l(e->m);
    e->enlace = std::move(enlace);
    ++e->iniciadas;
    e->cv.notify_all();
    return std::make_unique<TareaPrueba>(e);
  };
}

bool DirectaPrueba::esperar_inicio() {
  std::unique_lock l(e_->m);
  return e_->cv.wait_for(l, std::chrono::seconds(5), [&] { return e_->enlace.has_value(); });
}

void DirectaPrueba::entregar(std::optional<PasoDirecto> paso) {
  std::function<void(std::optional<PasoDirecto>)> entregar;
  {
    std::lock_guard l(e_->m);
    if (!e_->enlace) return;
    entregar = e_->enlace->entregar;
  }
  entregar(std::move(paso));
}

std::vector<std::string> DirectaPrueba::candidatos() {
  std::lock_guard l(e_->m);
  return e_->candidatos;
}

bool DirectaPrueba::detenida() {
  std::lock_guard l(e_->m);
  return e_->detenida;
}

int DirectaPrueba::iniciadas() {
  std::lock_guard l(e_->m);
  return e_->iniciadas;
}

}  // namespace prueba
