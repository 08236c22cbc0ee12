/*
 * Gives a test its own folder on disk plus helpers to fill, read back and compare files in it.
 */
#include "apoyo/carpeta_temporal.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace prueba {

CarpetaTemporal::CarpetaTemporal() {
  std::string plantilla = (std::filesystem::temp_directory_path() / "vurno-prueba-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so it needs the writable buffer, which afterwards
  // holds the real path.
  if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
  ruta_ = plantilla;
}

// Each folder is opened up when visited, before the iterator descends into it. Symbolic links are
// skipped so permissions outside the tree stay untouched. Errors are collected, not thrown.
CarpetaTemporal::~CarpetaTemporal() {
  std::error_code error;
  // Folders a test made unwritable must be opened again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(ruta_, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_directory(error) && !it->is_symlink(error))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   error);
  std::filesystem::remove_all(ruta_, error);
}

void escribir_archivo(const std::filesystem::path& ruta, std::string_view contenido) {
  std::ofstream salida(ruta, std::ios::binary | std::ios::trunc);
  salida.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
}

std::string leer_archivo(const std::filesystem::path& ruta) {
  std::ifstream entrada(ruta, std::ios::binary);
  std::ostringstream todo;
  // A missing file and an empty one both give an empty string.
  todo << entrada.rdbuf();
  return todo.str();
}

std::string contenido_de_prueba(std::size_t largo) {
  std::string datos(largo, '\0');
  std::uint32_t x = 2463534242u;
  for (char& c : datos) {
    // A xorshift step from a fixed nonzero seed, which never reaches zero. The same length always
    // gives the same bytes, and a shorter result is a prefix of a longer one.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  return datos;
}

}  // namespace prueba
