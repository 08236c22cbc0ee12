#include "registro/llamada.hpp"

#include <system_error>

#include "sistema/hilos.hpp"
#include "cliente/peticiones.hpp"

namespace encuentro {

std::optional<Llamada> leer_llamada(std::string_view texto) {
  if (texto.substr(0, kPrefijoLlamada.size()) != kPrefijoLlamada) return std::nullopt;
  texto.remove_prefix(kPrefijoLlamada.size());
  std::vector<std::string_view> campos;
  for (std::size_t inicio = 0;;) {
    auto espacio = texto.find(' ', inicio);
    campos.push_back(texto.substr(inicio, espacio - inicio));
    if (espacio == std::string_view::npos) break;
    inicio = espacio + 1;
  }
  if (campos.size() > 3) return std::nullopt;
  auto numero = leer_numero(campos[0]);
  if (!numero) return std::nullopt;
  Llamada llamada{*numero, false, std::nullopt};
  if (campos.size() >= 2) {
    if (campos[1] != "desatendido") return std::nullopt;
    llamada.desatendido = true;
  }
  if (campos.size() == 3) {
    // An empty permit (a trailing space) is no permit.
    if (!es_campo(campos[2])) return std::nullopt;
    llamada.extra = std::string(campos[2]);
  }
  return llamada;
}

HilosLlamada::~HilosLlamada() {
  std::vector<Hilo> hilos;
  {
    std::lock_guard l(m_);
    hilos.swap(hilos_);
  }
  for (auto& h : hilos)
    if (h.hilo.joinable()) h.hilo.join();
}

bool HilosLlamada::lanzar(std::function<void()> cuerpo) {
  std::lock_guard l(m_);
  std::erase_if(hilos_, [](Hilo& h) {
    if (!h.acabado->load()) return false;
    h.hilo.join();
    return true;
  });
  if (hilos_.size() >= maximo_) return false;
  auto acabado = std::make_shared<std::atomic<bool>>(false);
  try {
    hilos_.push_back({std::thread([cuerpo = std::move(cuerpo), acabado] {
                        nucleo::nombrar_hilo(kNombreHiloLlamada);
                        cuerpo();
                        acabado->store(true);
                      }),
                      acabado});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace encuentro
