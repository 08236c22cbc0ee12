#pragma once
// The page's files, built into the program: served path to content. Exact,
// byte-for-byte, case-sensitive lookup.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

typedef struct _GResource GResource;

namespace app {

class MapaRecursos {
 public:
  MapaRecursos();
  // The file's bytes, or nothing when no file has exactly this path.
  std::optional<std::vector<std::uint8_t>> buscar(std::string_view ruta) const;
  const std::vector<std::string_view>& rutas() const;

 private:
  GResource* recurso_;
};

}  // namespace app
