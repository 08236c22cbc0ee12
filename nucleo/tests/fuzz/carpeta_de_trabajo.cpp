#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "fuzz/objetivo.hpp"

namespace prueba::fuzz {

namespace {

struct Carpeta {
  std::filesystem::path ruta;
  Carpeta() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "vurno-fuzz-XXXXXX").string();
    if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
    ruta = plantilla;
  }
  ~Carpeta() {
    namespace fs = std::filesystem;
    std::error_code error;
    // Folders a target made unreadable must be opened again to be removed.
    for (auto it = fs::recursive_directory_iterator(ruta, error); it != fs::recursive_directory_iterator();
         it.increment(error))
      if (it->is_directory(error) && !it->is_symlink(error))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(ruta, error);
  }
};

}  // namespace

const std::filesystem::path& carpeta_de_trabajo() {
  static const Carpeta carpeta;
  return carpeta.ruta;
}

}  // namespace prueba::fuzz
