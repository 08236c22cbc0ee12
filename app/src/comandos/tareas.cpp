#include "comandos/tareas.hpp"

#include <pthread.h>

#include <algorithm>

namespace app {

PoolTareas::PoolTareas(unsigned hilos) {
  for (unsigned i = 0; i < std::max(1u, hilos); ++i) {
    hilos_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "vurno-tarea");
      trabajar();
    });
  }
}

PoolTareas::~PoolTareas() {
  {
    std::lock_guard l(m_);
    parar_ = true;
    cola_.clear();
  }
  cv_.notify_all();
  for (auto& h : hilos_) h.join();
}

bool PoolTareas::lanzar(std::function<void()> tarea) {
  {
    std::lock_guard l(m_);
    if (parar_) return false;
    cola_.push_back(std::move(tarea));
  }
  cv_.notify_one();
  return true;
}

bool PoolTareas::en_el_pool() const {
  auto yo = std::this_thread::get_id();
  return std::any_of(hilos_.begin(), hilos_.end(), [&](const std::thread& h) { return h.get_id() == yo; });
}

void PoolTareas::trabajar() {
  for (;;) {
    std::function<void()> tarea;
    {
      std::unique_lock l(m_);
      cv_.wait(l, [&] { return parar_ || !cola_.empty(); });
      if (parar_) return;
      tarea = std::move(cola_.front());
      cola_.pop_front();
    }
    // A task that throws must not end the worker; its answer handle, when
    // dropped, still answers the page.
    try {
      tarea();
    } catch (...) {
    }
  }
}

}  // namespace app
