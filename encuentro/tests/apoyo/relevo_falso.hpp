#pragma once
// The direct-path task's side of a relayed session, for tests: an
// in-memory relay bridge joined to the peer's, and the task's result.
#include <condition_variable>
#include <future>
#include <mutex>

#include "directa/tarea.hpp"

namespace encuentro::prueba {

using namespace directa;
using namespace std::chrono_literals;

// An in-memory stand-in for the relay bridge: what one side sends as
// "CANDIDATOS" reaches the other (through `alterar`, to play a tampering
// relay), and the hand-over lands in a future.
class RelevoFalso : public EnlaceRelevo {
 public:
  void guardar_al_pasar(std::function<void()> f) override {
    std::lock_guard l(m_);
    al_pasar_ = std::move(f);
  }
  void enviar_texto(std::string texto) override {
    std::shared_ptr<RelevoFalso> otro;
    {
      std::lock_guard l(m_);
      enviados_.push_back(texto);
      otro = otro_.lock();
      cambio_.notify_all();
    }
    if (otro && texto.starts_with(PREFIJO_CANDIDATOS)) otro->recibir(alterar ? alterar(texto) : texto);
  }
  void esperar_candidatos(std::function<void(std::optional<std::string>)> cb) override {
    std::unique_lock l(m_);
    if (pendiente_) {
      auto t = std::move(*pendiente_);
      pendiente_.reset();
      l.unlock();
      cb(std::move(t));
      return;
    }
    cb_ = std::move(cb);
  }
  bool entregar(FlujoDirecto f) override {
    std::lock_guard l(m_);
    if (!acepta_entrega) return false;
    entrega_.set_value(std::make_shared<FlujoDirecto>(std::move(f)));
    return true;
  }

  // What the peer side "sends" through the relay; only the first counts.
  void recibir(std::optional<std::string> texto) {
    std::unique_lock l(m_);
    if (recibido_) return;
    recibido_ = true;
    if (!cb_) {
      pendiente_ = std::move(texto);
      return;
    }
    auto cb = std::move(cb_);
    l.unlock();
    cb(std::move(texto));
  }
  void unir(const std::shared_ptr<RelevoFalso>& otro) { otro_ = otro; }
  std::vector<std::string> enviados() {
    std::lock_guard l(m_);
    return enviados_;
  }
  std::string primer_enviado() {
    std::unique_lock l(m_);
    cambio_.wait_for(l, 5s, [&] { return !enviados_.empty(); });
    return enviados_.empty() ? std::string() : enviados_.front();
  }
  bool tiene_al_pasar() {
    std::lock_guard l(m_);
    return static_cast<bool>(al_pasar_);
  }
  std::future<std::shared_ptr<FlujoDirecto>> entrega() { return entrega_.get_future(); }

  std::function<std::string(std::string)> alterar;
  bool acepta_entrega = true;

 private:
  std::mutex m_;
  std::condition_variable cambio_;
  std::function<void()> al_pasar_;
  std::vector<std::string> enviados_;
  std::weak_ptr<RelevoFalso> otro_;
  std::function<void(std::optional<std::string>)> cb_;
  std::optional<std::optional<std::string>> pendiente_;
  bool recibido_ = false;
  std::promise<std::shared_ptr<FlujoDirecto>> entrega_;
};

inline TiemposDirecta tiempos_de_prueba() {
  TiemposDirecta t;
  t.espera_candidatos = 1000ms;
  t.intento = 1500ms;
  t.plazo_llave = 300ms;
  t.por_conexion = 1500ms;
  t.perforar = {5ms, 20ms, 20};
  t.servidores_stun = {};
  return t;
}

inline OpcionesDirecta opciones(bool es_anfitrion) {
  OpcionesDirecta o;
  o.es_anfitrion = es_anfitrion;
  o.permitir = true;
  o.remoto = false;
  o.al_pasar = [] {};
  return o;
}

struct Lado {
  std::shared_ptr<RelevoFalso> relevo = std::make_shared<RelevoFalso>();
  std::promise<ResultadoDirecta> promesa;
  std::future<ResultadoDirecta> resultado = promesa.get_future();
  std::shared_ptr<directa::TareaDirecta> tarea;

  void lanzar(boost::asio::any_io_executor ex, std::optional<OpcionesDirecta> o,
              TiemposDirecta t = tiempos_de_prueba()) {
    tarea = tarea_directa(ex, std::move(o), relevo, std::move(t),
                          [this](ResultadoDirecta r) { promesa.set_value(r); });
  }
  ResultadoDirecta fin() {
    if (resultado.wait_for(20s) != std::future_status::ready) return ResultadoDirecta::Detenida;
    return resultado.get();
  }
};

inline void unir(Lado& a, Lado& b) {
  a.relevo->unir(b.relevo);
  b.relevo->unir(a.relevo);
}

}  // namespace encuentro::prueba
