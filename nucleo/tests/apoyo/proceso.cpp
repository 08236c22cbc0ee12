#include "apoyo/proceso.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace prueba {

namespace {

std::string buscar_en_path(const std::string& nombre) {
  const char* path = std::getenv("PATH");
  std::string todo = path ? path : "/usr/bin:/bin";
  std::size_t inicio = 0;
  while (inicio <= todo.size()) {
    std::size_t fin = todo.find(':', inicio);
    if (fin == std::string::npos) fin = todo.size();
    std::string candidato = todo.substr(inicio, fin - inicio) + "/" + nombre;
    if (access(candidato.c_str(), X_OK) == 0) return candidato;
    inicio = fin + 1;
  }
  return {};
}

}  // namespace

Hijo lanzar(std::vector<std::string> args) {
  const std::string programa = buscar_en_path(args.at(0));
  if (programa.empty()) return {};
  for (auto& a : args) {
    if (auto p = a.find("@FD@"); p != std::string::npos) a = a.substr(0, p) + "3" + a.substr(p + 4);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return {};
  const pid_t padre = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != padre) _exit(127);
    int nulo = open("/dev/null", O_RDWR);
    dup2(nulo, 0);
    dup2(nulo, 1);
    dup2(nulo, 2);
    if (tubo[1] == 3) {
      fcntl(3, F_SETFD, 0);
    } else {
      dup2(tubo[1], 3);  // the copy does not close on exec
    }
    execv(programa.c_str(), argv.data());
    _exit(127);
  }
  close(tubo[1]);
  if (pid < 0) {
    close(tubo[0]);
    return {};
  }
  return {pid, tubo[0]};
}

std::string leer_linea(int fd, int ms) {
  std::string linea;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, ms) == 1) {
    char c;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    linea.push_back(c);
  }
  return linea;
}

void terminar(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace prueba
