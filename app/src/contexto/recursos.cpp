#include "contexto/recursos.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <string>

#include "contexto/pagina.hpp"

extern "C" GResource* vurno_pagina_get_resource(void);
extern "C" void vurno_pagina_register_resource(void);

namespace app {

namespace {
GResource* recurso_pagina() {
  // The generated bundle comes to life once registered.
  static GResource* r = [] {
    vurno_pagina_register_resource();
    return vurno_pagina_get_resource();
  }();
  return r;
}
}  // namespace

MapaRecursos::MapaRecursos() : recurso_(recurso_pagina()) {}

const std::vector<std::string_view>& MapaRecursos::rutas() const { return rutas_pagina(); }

std::optional<std::vector<std::uint8_t>> MapaRecursos::buscar(std::string_view ruta) const {
  // The table of names decides, so the resource bundle's own path rules
  // (folders, repeated slashes) never widen what is served.
  const auto& lista = rutas_pagina();
  if (!std::binary_search(lista.begin(), lista.end(), ruta)) return std::nullopt;
  std::string nombre(ruta);
  GError* error = nullptr;
  GBytes* datos = g_resource_lookup_data(recurso_, nombre.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!datos) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gsize largo = 0;
  auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(datos, &largo));
  std::vector<std::uint8_t> bytes(p, p + largo);
  g_bytes_unref(datos);
  return bytes;
}

}  // namespace app
