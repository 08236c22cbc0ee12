#include "apoyo/programa.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace prueba {

namespace {

struct Hijo {
  pid_t pid = -1;
  int entrada = -1, salida = -1;
};

// stdin and stdout through pipes when asked, stderr to /dev/null.
Hijo lanzar(const std::vector<std::string>& args, const std::string& pantalla, bool con_salida) {
  signal(SIGPIPE, SIG_IGN);
  int tubo_in[2], tubo_out[2] = {-1, -1};
  if (pipe2(tubo_in, O_CLOEXEC) != 0) return {};
  if (con_salida && pipe2(tubo_out, O_CLOEXEC) != 0) {
    close(tubo_in[0]);
    close(tubo_in[1]);
    return {};
  }
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_adddup2(&acciones, tubo_in[0], 0);
  if (con_salida) posix_spawn_file_actions_adddup2(&acciones, tubo_out[1], 1);
  else posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> entorno;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) entorno.emplace_back(*e);
  }
  entorno.push_back("DISPLAY=" + pantalla);
  std::vector<char*> envp, argv;
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copia = args;
  for (auto& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);

  Hijo h;
  int r = posix_spawnp(&h.pid, argv[0], &acciones, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  close(tubo_in[0]);
  if (con_salida) close(tubo_out[1]);
  if (r != 0) {
    close(tubo_in[1]);
    if (con_salida) close(tubo_out[0]);
    return {};
  }
  h.entrada = tubo_in[1];
  h.salida = con_salida ? tubo_out[0] : -1;
  return h;
}

}  // namespace

Salida ejecutar(const std::vector<std::string>& args, const std::string& pantalla, const std::string& entrada,
                std::chrono::milliseconds plazo) {
  Hijo h = lanzar(args, pantalla, true);
  Salida s;
  if (h.pid < 0) return s;
  fcntl(h.entrada, F_SETFL, O_NONBLOCK);
  std::size_t escrito = 0;
  if (entrada.empty()) {
    close(h.entrada);
    h.entrada = -1;
  }
  auto limite = std::chrono::steady_clock::now() + plazo;
  bool agotado = false;
  while (h.salida >= 0) {
    auto queda = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    if (queda.count() <= 0) {
      agotado = true;
      break;
    }
    pollfd p[2] = {{h.salida, POLLIN, 0}, {h.entrada, POLLOUT, 0}};
    if (poll(p, h.entrada >= 0 ? 2 : 1, static_cast<int>(queda.count())) < 0) break;
    if (p[0].revents) {
      char b[65536];
      ssize_t n = read(h.salida, b, sizeof b);
      if (n <= 0) {
        close(h.salida);
        h.salida = -1;
      } else {
        s.texto.append(b, static_cast<std::size_t>(n));
      }
    }
    if (h.entrada >= 0 && p[1].revents) {
      ssize_t n = write(h.entrada, entrada.data() + escrito, entrada.size() - escrito);
      if (n > 0) escrito += static_cast<std::size_t>(n);
      if (n < 0 || escrito == entrada.size()) {
        close(h.entrada);
        h.entrada = -1;
      }
    }
  }
  if (h.entrada >= 0) close(h.entrada);
  if (h.salida >= 0) close(h.salida);
  if (agotado) kill(h.pid, SIGKILL);
  int estado = 0;
  waitpid(h.pid, &estado, 0);
  s.estado = !agotado && WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  return s;
}

std::unique_ptr<ProgramaEnMarcha> ProgramaEnMarcha::iniciar(const std::vector<std::string>& args,
                                                            const std::string& pantalla, const std::string& entrada) {
  Hijo h = lanzar(args, pantalla, false);
  if (h.pid < 0) return nullptr;
  std::size_t escrito = 0;
  while (escrito < entrada.size()) {
    ssize_t n = write(h.entrada, entrada.data() + escrito, entrada.size() - escrito);
    if (n <= 0) break;
    escrito += static_cast<std::size_t>(n);
  }
  close(h.entrada);
  return std::unique_ptr<ProgramaEnMarcha>(new ProgramaEnMarcha(h.pid));
}

ProgramaEnMarcha::~ProgramaEnMarcha() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace prueba
