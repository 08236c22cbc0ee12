// Replays the fuzz corpus as an ordinary test: each input must be handled
// without a crash, a leak or undefined behaviour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "apoyo/fuzz_trama.hpp"

TEST(CorpusTrama, CadaEntradaSeManejaSinFallos) {
  std::filesystem::path dir = std::filesystem::path(VURNO_DATOS_PRUEBA) / "corpus_trama";
  int vistos = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(e.path().filename().string());
    prueba::probar_trama(b.data(), b.size());
    ++vistos;
  }
  EXPECT_GT(vistos, 10);
}
