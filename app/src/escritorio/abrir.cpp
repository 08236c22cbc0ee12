#include "escritorio/abrir.hpp"

#include <glib.h>

#include <filesystem>

namespace app {

std::optional<std::string> carpeta_a_mostrar(const std::optional<std::string>& ruta,
                                             const std::string& carpeta_recibidos) {
  namespace fs = std::filesystem;
  fs::path p = ruta ? fs::path(*ruta) : fs::path(carpeta_recibidos);
  std::error_code ec;
  if (!fs::is_directory(p, ec) && p.has_parent_path()) p = p.parent_path();
  // Only a local folder: never an address, a relative or a missing path.
  if (!p.is_absolute() || !fs::is_directory(p, ec)) return std::nullopt;
  return p.string();
}

void abrir_con_el_escritorio(const std::string& direccion) {
  std::string programa = "xdg-open";
  gchar* argv[] = {programa.data(), const_cast<gchar*>(direccion.c_str()), nullptr};
  g_spawn_async(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                nullptr, nullptr, nullptr, nullptr);
}

}  // namespace app
