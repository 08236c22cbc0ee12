#pragma once
// The page's messages as JSON. The page is ours, but what it passes on
// (names, paths, clipboard text) came from a peer: a message whose meaning
// would depend on which of two equal keys wins, or nested deep enough to
// exhaust the stack of whatever walks it, is refused before anyone reads it.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "comandos/llamada.hpp"

namespace app {

// Deeper than any message the page sends, far below what recursion costs.
inline constexpr std::size_t PROFUNDIDAD_MENSAJE_PAGINA = 32;

tl::expected<Json, std::string> leer_mensaje_pagina(std::string_view texto);

}  // namespace app
