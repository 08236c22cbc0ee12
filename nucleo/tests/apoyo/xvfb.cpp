#include "apoyo/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace prueba {

std::unique_ptr<Xvfb> Xvfb::iniciar(const std::string& pantalla, const std::vector<std::string>& extras) {
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return nullptr;
  // Only the writing end goes to the server: "-displayfd" makes it choose
  // a free display number and write it there once it accepts clients.
  fcntl(tubo[1], F_SETFD, 0);
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(tubo[1]), "-screen", "0", pantalla,
                                   "+extension", "XTEST", "-nolisten", "tcp", "-noreset"};
  args.insert(args.end(), extras.begin(), extras.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, "Xvfb", &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  close(tubo[1]);
  if (r != 0) {
    close(tubo[0]);
    return nullptr;
  }

  std::string numero;
  pollfd p{tubo[0], POLLIN, 0};
  while (poll(&p, 1, 20000) == 1) {
    char c;
    if (read(tubo[0], &c, 1) != 1 || c == '\n') break;
    numero.push_back(c);
  }
  close(tubo[0]);
  if (numero.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return nullptr;
  }
  return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + numero));
}

Xvfb::~Xvfb() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace prueba
