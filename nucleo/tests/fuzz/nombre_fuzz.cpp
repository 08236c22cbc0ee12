// A received file's announced name: cleaned, then given a free name in a
// scratch folder where the first names it would take are already taken.
// Mode byte: how many of its candidates (0 to 3) exist before the pick.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archivos/nombres.hpp"
#include "fuzz/objetivo.hpp"
#include "protocolo/codec.hpp"

using namespace nucleo;
using prueba::fuzz::exigir;

namespace {

std::filesystem::path candidato(const std::filesystem::path& carpeta, const std::string& nombre, std::uint64_t k) {
  return carpeta / (k == 1 ? nombre : nombre_numerado(nombre, k));
}

// Creates the file as the receiver creates a partial file, then removes it.
bool se_puede_crear(const std::filesystem::path& ruta) {
  int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(ruta.c_str());
  return true;
}

}  // namespace

VURNO_FUZZ(nombre, 4096) {
  if (n == 0) return;
  auto anunciado = std::span<const std::uint8_t>(datos + 1, n - 1);
  if (!es_utf8(anunciado)) return;  // the name arrives as a decoded text field
  std::string limpio = limpiar_nombre(prueba::fuzz::como_texto(anunciado.data(), anunciado.size()));

  exigir(!limpio.empty() && limpio.size() <= MAX_BYTES_NOMBRE);
  exigir(limpio.front() != '.' && limpio != "..");
  exigir(es_utf8({reinterpret_cast<const std::uint8_t*>(limpio.data()), limpio.size()}));
  for (unsigned char c : limpio) exigir(c != '/' && c != '\\' && c >= 0x20 && c != 0x7F);

  const auto& carpeta = prueba::fuzz::carpeta_de_trabajo();
  unsigned tomados = datos[0] % 4;
  std::vector<std::filesystem::path> hechos;
  for (unsigned k = 1; k <= tomados; ++k) {
    // Alternately the name itself and its partial file stand in the way.
    auto ruta = candidato(carpeta, limpio, k);
    if (k % 2 == 0) ruta = con_sufijo_parcial(ruta);
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    exigir(fd >= 0);  // every candidate is a creatable name
    ::close(fd);
    hechos.push_back(ruta);
  }
  auto libre = nombre_libre(carpeta, limpio);
  exigir(libre.has_value());
  exigir(*libre == candidato(carpeta, limpio, tomados + 1));
  exigir(libre->parent_path() == carpeta);
  exigir(se_puede_crear(con_sufijo_parcial(*libre)));
  for (const auto& ruta : hechos) ::unlink(ruta.c_str());
}
