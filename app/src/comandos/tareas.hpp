#pragma once
// The command tasks' own small pool of threads ("vurno-tarea"): a task may
// block (keyring, HTTP, waiting on the network run time) without holding
// up the window or the network threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace app {

class PoolTareas {
 public:
  explicit PoolTareas(unsigned hilos = 4);
  // Waits for the running tasks; tasks not started yet are dropped.
  ~PoolTareas();
  PoolTareas(const PoolTareas&) = delete;
  PoolTareas& operator=(const PoolTareas&) = delete;

  // Queued; never waited for. False once the pool is stopping.
  bool lanzar(std::function<void()> tarea);
  // True on one of the pool's threads.
  bool en_el_pool() const;

 private:
  void trabajar();

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> cola_;
  bool parar_ = false;
  std::vector<std::thread> hilos_;
};

}  // namespace app
