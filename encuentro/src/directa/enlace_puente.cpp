#include "directa/enlace_puente.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <mutex>

#include "cliente/entorno_red.hpp"

namespace encuentro::directa {

namespace {

class EscrituraQuic final : public encuentro::EscrituraDirecta {
 public:
  explicit EscrituraQuic(directa::EscrituraDirecta e) : e_(std::move(e)) {}
  void escribir(std::shared_ptr<const std::vector<std::uint8_t>> datos, AlEscribir hecho) override {
    auto vista = boost::asio::buffer(*datos);
    boost::asio::async_write(e_, vista, [datos = std::move(datos), hecho = std::move(hecho)](
                                            boost::system::error_code ec, std::size_t) { hecho(ec); });
  }
  void cerrar() override { e_.cerrar(); }

 private:
  directa::EscrituraDirecta e_;
};

class LecturaQuic final : public encuentro::LecturaDirecta {
 public:
  explicit LecturaQuic(directa::LecturaDirecta l) : l_(std::move(l)) {}
  void leer(std::shared_ptr<std::vector<std::uint8_t>> destino, AlLeer hecho) override {
    auto vista = boost::asio::buffer(*destino);
    l_.async_read_some(vista, [destino = std::move(destino), hecho = std::move(hecho)](
                                  boost::system::error_code ec, std::size_t n) { hecho(ec, n); });
  }

 private:
  directa::LecturaDirecta l_;
};

// The bridge's link as the task's relay. Hands over at most once: the
// stream, or nothing when the task ended without one.
class EnlaceQuic final : public EnlaceRelevo {
 public:
  explicit EnlaceQuic(EnlacePuente puente) : puente_(std::move(puente)) {}

  void guardar_al_pasar(std::function<void()>) override {}  // the bridge keeps its own
  void enviar_texto(std::string texto) override { puente_.enviar_texto(std::move(texto)); }

  void esperar_candidatos(std::function<void(std::optional<std::string>)> al_llegar) override {
    std::unique_lock l(m_);
    if (texto_ || terminado_) {
      auto t = terminado_ ? std::nullopt : texto_;
      l.unlock();
      al_llegar(std::move(t));
      return;
    }
    al_llegar_ = std::move(al_llegar);
  }

  bool entregar(FlujoDirecto flujo) override {
    {
      std::lock_guard l(m_);
      if (entregado_ || terminado_) return false;
      entregado_ = true;
    }
    puente_.entregar(PasoDirecto{std::make_unique<EscrituraQuic>(std::move(flujo.escritura)),
                                 std::make_unique<LecturaQuic>(std::move(flujo.lectura))});
    return true;
  }

  void llegaron(std::string texto) {
    std::unique_lock l(m_);
    if (texto_ || terminado_) return;
    texto_ = texto;
    auto cb = std::exchange(al_llegar_, nullptr);
    l.unlock();
    if (cb) cb(std::move(texto));
  }

  // The task ended, or the bridge stopped it: a bridge still waiting hears
  // that the direct path is given up.
  void terminar(bool avisar_al_puente) {
    std::unique_lock l(m_);
    if (terminado_) return;
    terminado_ = true;
    bool dar_por_perdido = avisar_al_puente && !entregado_;
    entregado_ = true;
    auto cb = std::exchange(al_llegar_, nullptr);
    l.unlock();
    if (cb) cb(std::nullopt);
    if (dar_por_perdido) puente_.entregar(std::nullopt);
  }

 private:
  std::mutex m_;
  EnlacePuente puente_;
  std::optional<std::string> texto_;
  std::function<void(std::optional<std::string>)> al_llegar_;
  bool entregado_ = false;
  bool terminado_ = false;
};

class TareaQuic final : public encuentro::TareaDirecta {
 public:
  TareaQuic(const OpcionesDirecta& opciones, EnlacePuente puente, const TiemposDirecta& tiempos)
      : enlace_(std::make_shared<EnlaceQuic>(std::move(puente))) {
    std::weak_ptr<EnlaceQuic> debil = enlace_;
    tarea_ = tarea_directa(EntornoRed::obtener().contexto().get_executor(), opciones, enlace_, tiempos,
                           [debil](ResultadoDirecta) {
                             if (auto e = debil.lock()) e->terminar(true);
                           });
  }
  ~TareaQuic() override { detener(); }

  void candidatos_del_otro(std::string texto) override { enlace_->llegaron(std::move(texto)); }
  void detener() override {
    if (tarea_) tarea_->detener();
    enlace_->terminar(false);
  }

 private:
  std::shared_ptr<EnlaceQuic> enlace_;
  std::shared_ptr<directa::TareaDirecta> tarea_;
};

}  // namespace

FabricaDirecta fabrica_directa_quic(TiemposDirecta tiempos) {
  return [tiempos](const OpcionesDirecta& opciones, EnlacePuente puente) -> std::unique_ptr<encuentro::TareaDirecta> {
    return std::make_unique<TareaQuic>(opciones, std::move(puente), tiempos);
  };
}

}  // namespace encuentro::directa
