#pragma once
// Waits from a test's thread for one asynchronous operation that may fail,
// without exceptions: an exception thrown on a network thread and caught on
// the test's thread makes ThreadSanitizer report the (uninstrumented)
// exception reference count.
#include <future>
#include <memory>
#include <tuple>
#include <utility>

#include <boost/system/error_code.hpp>

namespace encuentro::prueba {

template <class... T>
struct Fin {
  boost::system::error_code ec;
  std::tuple<T...> valores;
};

// `iniciar` receives the completion handler to pass to the operation.
template <class... T, class Iniciar>
Fin<T...> esperar(Iniciar iniciar) {
  auto p = std::make_shared<std::promise<Fin<T...>>>();
  auto f = p->get_future();
  iniciar([p](boost::system::error_code ec, T... v) { p->set_value(Fin<T...>{ec, std::tuple<T...>(std::move(v)...)}); });
  return f.get();
}

}  // namespace encuentro::prueba
