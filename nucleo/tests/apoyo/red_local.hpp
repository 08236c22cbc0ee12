#pragma once
// Two ends of one real loopback TCP connection.
#include "sistema/descriptor.hpp"

namespace prueba {

struct ConexionLocal {
  nucleo::Descriptor cliente, servidor;
  ConexionLocal();
};

// Sends everything or fails the test.
void mandar_todo(int fd, const void* datos, std::size_t n);

}  // namespace prueba
