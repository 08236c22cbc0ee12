// Replays each target's committed seed corpus as an ordinary test: every
// input must be handled without a crash, a leak, undefined behaviour or a
// broken property.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/objetivo.hpp"

namespace {

class Corpus : public testing::Test {
 public:
  explicit Corpus(const prueba::fuzz::Objetivo& o) : o_(o) {}
  void TestBody() override {
    std::filesystem::path dir = std::filesystem::path(VURNO_DATOS_PRUEBA) / (std::string("corpus_") + o_.nombre);
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << "every target keeps seeds in " << dir;
    int vistos = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::ifstream f(e.path(), std::ios::binary);
      std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      SCOPED_TRACE(e.path().filename().string());
      EXPECT_LE(b.size(), o_.largo_maximo) << "a seed the fuzzer would never try";
      o_.probar(b.data(), b.size());
      ++vistos;
    }
    EXPECT_GE(vistos, 3) << "a handful of seeds per target";
  }

 private:
  const prueba::fuzz::Objetivo& o_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (const auto& o : prueba::fuzz::objetivos())
    testing::RegisterTest("Corpus", o.nombre, nullptr, nullptr, __FILE__, __LINE__,
                          [&o]() -> testing::Test* { return new Corpus(o); });
  return RUN_ALL_TESTS();
}
