#pragma once
// A private X server for one test program: Xvfb on a display number it
// picks itself, stopped when the object goes.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace prueba {

class Xvfb {
 public:
  // `pantalla` is Xvfb's WxHxD; `extras` are more server arguments (for
  // example "-extension", "MIT-SHM" to refuse shared memory). Null when the
  // server does not come up.
  static std::unique_ptr<Xvfb> iniciar(const std::string& pantalla = "1920x1080x24",
                                       const std::vector<std::string>& extras = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // ":N", for xcb_connect or $DISPLAY.
  const std::string& nombre() const { return nombre_; }
  pid_t pid() const { return pid_; }

 private:
  Xvfb(pid_t pid, std::string nombre) : pid_(pid), nombre_(std::move(nombre)) {}
  pid_t pid_;
  std::string nombre_;
};

}  // namespace prueba
