#include "apoyo/bus_privado.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace prueba {

namespace {

constexpr const char* CONFIGURACION = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@CARPETA@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

std::unique_ptr<BusPrivado> BusPrivado::iniciar() {
  char plantilla[] = "/tmp/vurno-bus-XXXXXX";
  if (!mkdtemp(plantilla)) return nullptr;
  std::string carpeta = plantilla;
  std::string config = CONFIGURACION;
  config.replace(config.find("@CARPETA@"), 9, carpeta);
  std::ofstream(carpeta + "/bus.conf") << config;

  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return nullptr;
  fcntl(tubo[1], F_SETFD, 0);
  std::vector<std::string> args = {"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + carpeta + "/bus.conf",
                                   "--print-address=" + std::to_string(tubo[1])};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, "dbus-daemon", &acciones, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acciones);
  close(tubo[1]);
  std::string direccion;
  if (r == 0) {
    pollfd p{tubo[0], POLLIN, 0};
    while (poll(&p, 1, 20000) == 1) {
      char c;
      if (read(tubo[0], &c, 1) != 1 || c == '\n') break;
      direccion.push_back(c);
    }
  }
  close(tubo[0]);
  if (direccion.empty()) {
    if (r == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(carpeta);
    return nullptr;
  }
  return std::unique_ptr<BusPrivado>(new BusPrivado(pid, direccion, carpeta));
}

BusPrivado::~BusPrivado() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  std::error_code e;
  std::filesystem::remove_all(carpeta_, e);
}

}  // namespace prueba
