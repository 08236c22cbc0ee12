#include "x11/conexion.hpp"

#include <mutex>

namespace nucleo {

xcb_connection_t* conectar_x11(const char* pantalla, int* numero) {
  static std::mutex m;
  std::lock_guard l(m);
  return xcb_connect(pantalla, numero);
}

}  // namespace nucleo
