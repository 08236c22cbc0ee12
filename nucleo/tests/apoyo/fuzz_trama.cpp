#include "apoyo/fuzz_trama.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "canal/canal.hpp"
#include "protocolo/codec.hpp"
#include "protocolo/depurar.hpp"

namespace prueba {

using namespace nucleo;

void probar_trama(const std::uint8_t* datos, std::size_t n) {
  if (n == 0 || n > LARGO_MAXIMO_FUZZ) return;
  bool con_llave = datos[0] & 1;
  ++datos, --n;

  auto cuerpo = decodificar_mensaje(Bytes(datos, datos + n));
  if (cuerpo) {
    (void)depurar_mensaje_corto(*cuerpo);
    auto otra = codificar_mensaje(*cuerpo);
    if (!otra) std::abort();  // anything decoded must encode again
  }

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  int tam = 1 << 20;
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &tam, sizeof tam);
  if (n > 0 && ::send(fds[0], datos, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) std::abort();
  ::close(fds[0]);

  auto canal = canal_desde_socket(fds[1]);
  if (!canal) std::abort();
  if (con_llave) {
    std::array<std::uint8_t, 32> b;
    b.fill(0x42);
    Llave k(b);
    instalar_llaves(*canal, k, k);
  }
  while (auto m = leer_mensaje(canal->lector)) (void)depurar_mensaje(*m);
  ::close(fds[1]);
}

}  // namespace prueba
