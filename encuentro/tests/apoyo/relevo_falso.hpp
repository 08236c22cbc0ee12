#pragma once
// The direct-path task's side of a relayed session, for tests: an
// in-memory relay bridge joined to the peer's, and the task's result.
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "apoyo/esperar.hpp"

#include "directa/tarea.hpp"

namespace encuentro::prueba {

using namespace directa;
using namespace std::chrono_literals;

// An in-memory stand-in for the relay bridge: what one side sends as
// "CANDIDATOS" reaches the other's task (through `alterar`, to play a
// tampering relay), and the hand-over lands in a future.
class RelevoFalso : public std::enable_shared_from_this<RelevoFalso> {
 public:
  // The bridge's side of the link, for tarea_directa.
  EnlacePuente enlace() {
    std::weak_ptr<RelevoFalso> debil = shared_from_this();
    return {[debil](std::string texto) {
              if (auto r = debil.lock()) r->enviar_texto(std::move(texto));
            },
            [debil](std::optional<PasoDirecto> paso) {
              auto r = debil.lock();
              return r && r->entregar(std::move(paso));
            }};
  }
  // The task the peer's texts go to; one that came before waits for it.
  void unir_tarea(const std::shared_ptr<TareaDirecta>& t) {
    std::unique_lock l(m_);
    tarea_ = t;
    if (!pendiente_) return;
    auto texto = std::move(*pendiente_);
    pendiente_.reset();
    l.unlock();
    pasar(*t, std::move(texto));
  }
  void enviar_texto(std::string texto) {
    std::shared_ptr<RelevoFalso> otro;
    {
      std::lock_guard l(m_);
      enviados_.push_back(texto);
      otro = otro_.lock();
      cambio_.notify_all();
    }
    if (otro && texto.starts_with(PREFIJO_CANDIDATOS)) otro->recibir(alterar ? alterar(texto) : texto);
  }
  bool entregar(std::optional<PasoDirecto> paso) {
    std::lock_guard l(m_);
    if (!paso) return true;  // given up: nothing lands
    if (!acepta_entrega) return false;
    entrega_.set_value(std::make_shared<PasoDirecto>(std::move(*paso)));
    return true;
  }

  // What the peer side "sends" through the relay; only the first counts.
  // Nothing: the relay ended, and the bridge stops the task.
  void recibir(std::optional<std::string> texto) {
    std::unique_lock l(m_);
    if (recibido_) return;
    recibido_ = true;
    auto t = tarea_.lock();
    if (!t) {
      pendiente_ = std::move(texto);
      return;
    }
    l.unlock();
    pasar(*t, std::move(texto));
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
  std::future<std::shared_ptr<PasoDirecto>> entrega() { return entrega_.get_future(); }

  std::function<std::string(std::string)> alterar;
  bool acepta_entrega = true;

 private:
  static void pasar(TareaDirecta& t, std::optional<std::string> texto) {
    if (texto) {
      t.candidatos_del_otro(std::move(*texto));
    } else {
      t.detener();
    }
  }

  std::mutex m_;
  std::condition_variable cambio_;
  std::vector<std::string> enviados_;
  std::weak_ptr<RelevoFalso> otro_;
  std::weak_ptr<TareaDirecta> tarea_;
  std::optional<std::optional<std::string>> pendiente_;
  bool recibido_ = false;
  std::promise<std::shared_ptr<PasoDirecto>> entrega_;
};

// The bridge's halves of a handed-over stream, from a test's thread.
inline void escribir_todo(EscrituraDirecta& e, const std::vector<std::uint8_t>& bytes) {
  auto datos = std::make_shared<const std::vector<std::uint8_t>>(bytes);
  EXPECT_FALSE(esperar<>([&](auto h) { e.escribir(datos, h); }).ec);
}
inline std::vector<std::uint8_t> leer_todo(LecturaDirecta& l, std::size_t n) {
  std::vector<std::uint8_t> leido;
  while (leido.size() < n) {
    auto destino = std::make_shared<std::vector<std::uint8_t>>(n - leido.size());
    auto fin = esperar<std::size_t>([&](auto h) { l.leer(destino, h); });
    if (fin.ec) break;
    leido.insert(leido.end(), destino->begin(), destino->begin() + static_cast<std::ptrdiff_t>(std::get<0>(fin.valores)));
  }
  return leido;
}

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
    tarea = tarea_directa(ex, std::move(o), relevo->enlace(), std::move(t),
                          [this](ResultadoDirecta r) { promesa.set_value(r); });
    relevo->unir_tarea(tarea);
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
