#pragma once
// Helper servers (Xvfb, dbus-daemon) started by a test: their output goes
// nowhere, and they die with the test even when it crashes, so no orphan
// keeps the test's output pipe open.
#include <sys/types.h>

#include <string>
#include <vector>

namespace prueba {

struct Hijo {
  pid_t pid = -1;
  int lectura = -1;  // the reading end of the pipe handed to the child
};

// Runs `args` (args[0] looked up in PATH) with the writing end of a fresh
// pipe as descriptor 3; "@FD@" in an argument becomes "3".
Hijo lanzar(std::vector<std::string> args);

// The first line the child writes on the pipe, within `ms` milliseconds.
std::string leer_linea(int fd, int ms);

// SIGTERM, then wait for it.
void terminar(pid_t pid);

}  // namespace prueba
