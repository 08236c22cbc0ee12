#pragma once
// Ends a test's own network loop: what is still open closes itself once its
// handles are gone, so the loop ends when that work is done, or is cut
// after a while.
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <span>
#include <thread>

namespace encuentro::prueba {

inline void apagar_red(boost::asio::io_context& io,
                       boost::asio::executor_work_guard<boost::asio::io_context::executor_type>& trabajo,
                       std::span<std::thread> hilos) {
  trabajo.reset();
  std::atomic<bool> fin{false};
  std::thread vigia([&] {
    for (int i = 0; i < 500 && !fin; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    io.stop();
  });
  for (auto& h : hilos) h.join();
  fin = true;
  vigia.join();
}

}  // namespace encuentro::prueba
