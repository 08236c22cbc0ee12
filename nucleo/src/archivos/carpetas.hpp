#pragma once
// Folder listings for the viewer's file browser: visible entries, folders
// first, by lower-cased name, at most MAX_ENTRADAS_CARPETA.
#include <dirent.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "protocolo/mensaje.hpp"

namespace nucleo {

inline constexpr std::size_t MAX_ENTRADAS_CARPETA = 2000;
// A folder is read no further than this many entries (each costs a stat).
inline constexpr std::size_t MAX_LEIDAS_CARPETA = 100000;

// Skipped (none): hidden names, entries whose target cannot be read
// (a dangling link among them). Links are followed.
std::optional<Entrada> entrada_de_directorio(int carpeta, const dirent& entrada);

// The visible entries, sorted (ordenar_entradas) and at most
// MAX_ENTRADAS_CARPETA, with the cap applied while reading; the error is the
// system's text when the folder cannot be opened.
tl::expected<std::vector<Entrada>, std::string> leer_entradas(const std::filesystem::path& carpeta);

// Stable: folders first, then by the Unicode lower-case of the whole name
// compared byte by byte as UTF-8.
void ordenar_entradas(std::vector<Entrada>& entradas);

// The answer to `PedirCarpeta {ruta}`; an empty `ruta` is the home folder.
msg::Carpeta listar_carpeta(const std::string& ruta);
// The answer for `ruta` (empty: the home folder) that could not be listed,
// with `motivo` in its sentence.
msg::Carpeta carpeta_fallida(const std::string& ruta, const std::string& motivo);

// The parent as text, or empty for the root or a bare name.
std::string padre_de(std::string_view ruta);

}  // namespace nucleo
