#pragma once
// A session bus of the test's own: dbus-daemon with a configuration that
// knows no service files, so nothing on the machine answers but what the
// test puts there. Stopped when the object goes.
#include <sys/types.h>

#include <memory>
#include <string>

namespace prueba {

class BusPrivado {
 public:
  static std::unique_ptr<BusPrivado> iniciar();
  ~BusPrivado();
  BusPrivado(const BusPrivado&) = delete;
  BusPrivado& operator=(const BusPrivado&) = delete;

  const std::string& direccion() const { return direccion_; }

 private:
  BusPrivado(pid_t pid, std::string direccion, std::string carpeta)
      : pid_(pid), direccion_(std::move(direccion)), carpeta_(std::move(carpeta)) {}
  pid_t pid_;
  std::string direccion_;
  std::string carpeta_;
};

}  // namespace prueba
