#pragma once
#include <pthread.h>

#include <string>
#include <string_view>

namespace nucleo {

// The kernel keeps 15 bytes of a thread's name; longer names are cut.
inline void nombrar_hilo(std::string_view nombre) {
  std::string corto(nombre.substr(0, 15));
  pthread_setname_np(pthread_self(), corto.c_str());
}

}  // namespace nucleo
