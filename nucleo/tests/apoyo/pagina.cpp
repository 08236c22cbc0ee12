#include "apoyo/pagina.hpp"

namespace prueba {

namespace {
template <class T>
bool guardar(PaginaPrueba& p, std::vector<T>& v, T x) {
  {
    std::lock_guard l(p.m);
    v.push_back(std::move(x));
  }
  p.cv.notify_all();
  return true;
}
}  // namespace

nucleo::CanalesPagina PaginaPrueba::extremos() {
  auto yo = shared_from_this();
  return nucleo::CanalesPagina{[yo](nucleo::Bytes b) { return guardar(*yo, yo->cuadros, std::move(b)); },
                               [yo](std::string t) { return guardar(*yo, yo->eventos, std::move(t)); },
                               [yo](std::string t) { return guardar(*yo, yo->fin, std::move(t)); }};
}

std::shared_ptr<nucleo::CanalesSesion> PaginaPrueba::canales() {
  return std::make_shared<nucleo::CanalesSesion>(extremos());
}

bool PaginaPrueba::esperar(const std::function<bool()>& hasta) {
  std::unique_lock l(m);
  return cv.wait_for(l, std::chrono::seconds(10), hasta);
}

std::vector<std::string> PaginaPrueba::esperar_fin() {
  std::unique_lock l(m);
  cv.wait_for(l, std::chrono::seconds(10), [&] { return !fin.empty(); });
  return fin;
}

}  // namespace prueba
