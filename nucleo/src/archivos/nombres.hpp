#pragma once
// Names of received files: what the peer announces becomes one safe name
// inside the received-files folder, and a taken name gets a number.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

namespace nucleo {

template <class T>
using ResultadoES = tl::expected<T, std::error_code>;

inline constexpr std::size_t MAX_CARACTERES_NOMBRE = 200;
// A file name may hold 255 bytes; the cleaned name leaves room for the
// largest " (N)" and for ".part", so every candidate can be created.
inline constexpr std::size_t MAX_BYTES_NOMBRE_SISTEMA = 255;
inline constexpr std::size_t MAX_BYTES_NOMBRE =
    MAX_BYTES_NOMBRE_SISTEMA - std::string_view(" (4294967295)").size() - std::string_view(".part").size();
// An extension longer than this is not worth keeping when a name is cut.
inline constexpr std::size_t MAX_BYTES_EXTENSION = 32;
// The highest number `nombre_libre` tries before it gives up.
inline constexpr std::uint64_t MAX_NUMERO_NOMBRE = 10000;

// Never contains "/", "\", a control character, a bidirectional control
// (embedding, override, isolate) or a leading "."; a name cut to the limits
// keeps its short extension; never
// empty; at most MAX_BYTES_NOMBRE bytes; never ends in "." or a space, not
// even after the cut to its limits (some systems cannot open such names).
std::string limpiar_nombre(std::string_view anunciado);

// The last component of a local path as UTF-8 text, or "archivo".
std::string nombre_de_ruta(std::string_view ruta);

// "{stem} ({n}){ext}", split at the last ".".
std::string nombre_numerado(std::string_view nombre, std::uint64_t n);

// The first of nombre, "{stem} (2){ext}", ... for which neither the name
// nor name + ".part" exists in the folder.
ResultadoES<std::filesystem::path> nombre_libre(const std::filesystem::path& carpeta, std::string_view nombre);

std::filesystem::path con_sufijo_parcial(const std::filesystem::path& ruta);

}  // namespace nucleo
