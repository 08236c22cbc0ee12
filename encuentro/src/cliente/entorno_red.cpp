#include "cliente/entorno_red.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

namespace encuentro {

namespace {
thread_local bool t_hilo_de_red = false;
}

EntornoRed::EntornoRed() : trabajo_(boost::asio::make_work_guard(contexto_)) {
  try {
    arrancar();
  } catch (const std::exception&) {
    // Nothing can reach the server without it.
    std::fputs("no se pudo iniciar el runtime de red\n", stderr);
    std::abort();
  }
}

void EntornoRed::arrancar() {
  for (auto& hilo : hilos_) {
    hilo = std::thread([this] {
      pthread_setname_np(pthread_self(), kNombreHiloRed);
      t_hilo_de_red = true;
      // A handler that throws must not end the run time for everyone else,
      // but it leaves one line behind; out of memory nothing can go on.
      for (;;) {
        try {
          contexto_.run();
          return;
        } catch (const std::bad_alloc&) {
          std::fputs("vurno-red: sin memoria en una tarea de red\n", stderr);
          std::abort();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "vurno-red: una tarea de red falló: %s\n", e.what());
        } catch (...) {
          std::fputs("vurno-red: una tarea de red falló\n", stderr);
        }
      }
    });
  }
}

EntornoRed& EntornoRed::obtener() {
  // Never destroyed: its workers may still be serving other threads when
  // static objects go away at exit.
  static EntornoRed* entorno = new EntornoRed();
  return *entorno;
}

bool EntornoRed::en_hilo_de_red() const { return t_hilo_de_red; }

}  // namespace encuentro
