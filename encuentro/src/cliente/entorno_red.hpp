#pragma once
// The process-wide network run time: one io_context driven by two
// "vurno-red" threads, made on first use and never stopped. Blocking callers
// hand it a task and wait on a one-shot channel for the task's one answer.
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "cliente/canal_unico.hpp"

namespace encuentro {

inline constexpr int kHilosDeRed = 2;
inline constexpr const char* kNombreHiloRed = "vurno-red";

class EntornoRed {
 public:
  // Builds it on the first call (concurrent first callers share one); a
  // failure to start its threads stops the process.
  static EntornoRed& obtener();

  boost::asio::io_context& contexto() { return contexto_; }

  // Runs `tarea` on a worker.
  template <class Tarea>
  void lanzar(Tarea&& tarea) {
    boost::asio::post(contexto_, std::forward<Tarea>(tarea));
  }

  // Runs `tarea(Enviador<T>)` on a worker and blocks until it answers; none
  // when the task ended without answering (kTareaSinRespuesta). Never call
  // it from a worker: the two workers would wait on themselves.
  template <class T, class Tarea>
  std::optional<T> esperar(Tarea&& tarea) {
    auto [enviador, receptor] = canal_unico<T>();
    lanzar([tarea = std::forward<Tarea>(tarea), enviador = std::move(enviador)]() mutable {
      tarea(std::move(enviador));
    });
    return receptor.esperar();
  }

  // True on one of the two workers.
  bool en_hilo_de_red() const;

  EntornoRed(const EntornoRed&) = delete;
  EntornoRed& operator=(const EntornoRed&) = delete;

 private:
  EntornoRed();
  void arrancar();
  ~EntornoRed() = delete;  // lives until the process ends

  boost::asio::io_context contexto_{kHilosDeRed};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> trabajo_;
  std::thread hilos_[kHilosDeRed];
};

}  // namespace encuentro
