#pragma once
// One fuzz target per parser of outside input. A file tests/fuzz/<name>_fuzz.cpp
// holds one VURNO_FUZZ(name, largest input) { ... } body and a seed corpus
// lives in tests/datos/corpus_<name>/; the build makes from it a libFuzzer
// program (scripts/fuzz) and a replay of the corpus in the library's corpus
// test. A body aborts when a property it checks does not hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace prueba::fuzz {

using Cuerpo = void (*)(const std::uint8_t* datos, std::size_t n);

struct Objetivo {
  const char* nombre;
  Cuerpo probar;
  std::size_t largo_maximo;  // longer inputs are not tried
};

inline std::vector<Objetivo>& objetivos() {
  static std::vector<Objetivo> todos;
  return todos;
}

struct Alta {
  Alta(const char* nombre, Cuerpo probar, std::size_t largo_maximo) {
    objetivos().push_back({nombre, probar, largo_maximo});
  }
};

inline std::string_view como_texto(const std::uint8_t* datos, std::size_t n) {
  return {reinterpret_cast<const char*>(datos), n};
}

// A property of the parser failed: stop here, so the fuzzer keeps the input.
[[noreturn]] inline void fallar() { std::abort(); }
inline void exigir(bool cierto) {
  if (!cierto) fallar();
}

// A scratch folder for the whole run, made on first use and removed at exit.
const std::filesystem::path& carpeta_de_trabajo();

}  // namespace prueba::fuzz

#define VURNO_FUZZ(nombre, largo_maximo)                                                             \
  static void vurno_fuzz_##nombre(const std::uint8_t* datos, std::size_t n);                         \
  static const ::prueba::fuzz::Alta vurno_alta_##nombre{#nombre, vurno_fuzz_##nombre, largo_maximo}; \
  static void vurno_fuzz_##nombre(const std::uint8_t* datos, std::size_t n)
