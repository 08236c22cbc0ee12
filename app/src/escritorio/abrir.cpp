#include "escritorio/abrir.hpp"

#include <glib.h>

#include <filesystem>

namespace app {

namespace {

std::string con(const char* frase, const std::string& que) {
  std::string s = frase;
  s.replace(s.find("{}"), 2, que);
  return s;
}

// One opener under way: answered by whichever comes first, its end or the
// wait; the child watch stays to reap it either way.
struct Apertura {
  AlAbrir al_abrir;
  std::string que;
  guint plazo = 0;

  void avisar(tl::expected<void, std::string> r) {
    if (!al_abrir) return;
    auto f = std::move(al_abrir);
    al_abrir = nullptr;
    f(std::move(r));
  }
};

}  // namespace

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

void abrir_con_el_escritorio(const std::string& direccion, const std::string& que, AlAbrir al_abrir,
                             const TiemposApertura& tiempos) {
  std::string programa = "xdg-open";
  gchar* argv[] = {programa.data(), const_cast<gchar*>(direccion.c_str()), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  const auto banderas =
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL);
  if (!g_spawn_async(nullptr, argv, nullptr, banderas, nullptr, nullptr, &pid, &error)) {
    const bool falta = g_error_matches(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT);
    g_error_free(error);
    al_abrir(tl::unexpected(con(falta ? kFaltaAbridor : kAbridorFallo, que)));
    return;
  }
  auto* a = new Apertura{std::move(al_abrir), que};
  a->plazo = g_timeout_add(
      static_cast<guint>(tiempos.espera.count()),
      [](gpointer p) -> gboolean {
        auto* a = static_cast<Apertura*>(p);
        a->plazo = 0;
        a->avisar({});
        return G_SOURCE_REMOVE;
      },
      a);
  g_child_watch_add(
      pid,
      [](GPid pid, gint estado, gpointer p) {
        auto* a = static_cast<Apertura*>(p);
        if (a->plazo) g_source_remove(a->plazo);
        if (g_spawn_check_wait_status(estado, nullptr)) {
          a->avisar({});
        } else {
          a->avisar(tl::unexpected(con(kAbridorFallo, a->que)));
        }
        g_spawn_close_pid(pid);
        delete a;
      },
      a);
}

}  // namespace app
