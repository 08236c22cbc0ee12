#include "comandos/soltados.hpp"

namespace app {

void anotar_soltados(Estado& estado, const std::vector<std::string>& rutas, std::chrono::steady_clock::time_point ahora) {
  Soltado s;
  s.rutas.assign(rutas.begin(), rutas.end());
  s.momento = ahora;
  std::lock_guard candado(estado.soltados.cerrojo);
  auto& cola = estado.soltados.valor;
  while (cola.size() >= MAX_SOLTADOS) cola.pop_front();
  cola.push_back(std::move(s));
}

}  // namespace app
