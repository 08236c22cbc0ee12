#include "ventana/inicio_automatico.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace app {

namespace {

// A desktop entry's Exec quoting: the path in double quotes with the four
// reserved characters escaped, and "%" doubled (field codes).
std::string citar_exec(const std::string& ruta) {
  std::string s = "\"";
  for (char c : ruta) {
    if (c == '\\') {
      s += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') s += "\\\\";
    if (c == '%') s += '%';
    s += c;
  }
  return s + "\"";
}

std::string sin_saltos(const std::string& t) {
  std::string s;
  for (char c : t) s += (c == '\n' || c == '\r') ? ' ' : c;
  return s;
}

}  // namespace

std::string entrada_inicio(const std::string& nombre, const std::string& programa) {
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + sin_saltos(nombre) + "\nExec=" +
         sin_saltos(citar_exec(programa)) + " --al-iniciar\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool poner_inicio_automatico(const std::string& carpeta_config, const std::string& identificador,
                             const std::string& nombre, const std::string& programa, bool activo) {
  namespace fs = std::filesystem;
  fs::path carpeta = fs::path(carpeta_config) / "autostart";
  fs::path destino = carpeta / (identificador + ".desktop");
  std::error_code ec;
  if (!activo) {
    fs::remove(destino, ec);
    return !ec;
  }
  fs::create_directories(carpeta, ec);
  if (ec) return false;
  std::string texto = entrada_inicio(nombre, programa);
  fs::path temporal = carpeta / ("." + identificador + ".desktop.nuevo");
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t hecho = 0;
  while (hecho < texto.size()) {
    ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      fs::remove(temporal, ec);
      return false;
    }
    hecho += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 || std::rename(temporal.c_str(), destino.c_str()) != 0) {
    fs::remove(temporal, ec);
    return false;
  }
  return true;
}

}  // namespace app
