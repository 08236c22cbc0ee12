#pragma once
// In-memory stand-ins for a session: a sender that records what it is given
// (and can be told to fail), an event recorder, and a thread launcher whose
// threads the test joins.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archivos/envio.hpp"
#include "archivos/evento.hpp"

namespace prueba {

using namespace std::chrono_literals;

class EnvioFalso : public nucleo::EnvioMensajes {
 public:
  nucleo::Resultado<void> enviar(nucleo::Mensaje mensaje) override;

  // From the n-th message on (counting from 0), every send fails.
  void fallar_desde(std::size_t n);
  // Called outside the lock for every message accepted.
  void al_enviar(std::function<void(const nucleo::Mensaje&)> reaccion);

  std::vector<nucleo::Mensaje> mensajes();
  // Waits until `listo` holds for the messages so far (true), or 10 s.
  bool esperar(const std::function<bool(const std::vector<nucleo::Mensaje>&)>& listo,
               std::chrono::milliseconds plazo = 10s);
  bool esperar_cuantos(std::size_t n, std::chrono::milliseconds plazo = 10s);

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::vector<nucleo::Mensaje> mensajes_;
  std::optional<std::size_t> fallar_desde_;
  std::size_t intentos_ = 0;
  std::function<void(const nucleo::Mensaje&)> reaccion_;
};

class EventosGrabados {
 public:
  nucleo::AvisoArchivo aviso();
  std::vector<nucleo::EventoArchivo> eventos();
  bool esperar(const std::function<bool(const std::vector<nucleo::EventoArchivo>&)>& listo,
               std::chrono::milliseconds plazo = 10s);

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> cambio_ = std::make_shared<std::condition_variable>();
  std::shared_ptr<std::vector<nucleo::EventoArchivo>> eventos_ = std::make_shared<std::vector<nucleo::EventoArchivo>>();
};

class LanzadorPrueba {
 public:
  ~LanzadorPrueba() { unir(); }
  nucleo::LanzarHilo lanzar();
  void unir();
  // Joins only the i-th thread started (counting from 0).
  void unir_uno(std::size_t i);
  std::size_t lanzados();

 private:
  std::mutex mutex_;
  std::vector<std::thread> hilos_;
};

// A launcher that cannot start anything.
inline std::error_code sin_hilos(std::function<void()>) { return std::make_error_code(std::errc::resource_unavailable_try_again); }

template <class T>
std::vector<T> de_tipo(const std::vector<nucleo::Mensaje>& mensajes) {
  std::vector<T> salida;
  for (const auto& m : mensajes)
    if (auto* t = std::get_if<T>(&m)) salida.push_back(*t);
  return salida;
}

}  // namespace prueba
