// The session view's page scripts under node's own test runner: the rules
// that need no web engine (frame messages, video path, input, meter, the
// session screen) run against stand-ins of the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

struct Resultado {
  int estado = -1;
  std::string salida;
};

Resultado correr(const std::string& orden) {
  Resultado r;
  FILE* f = ::popen((orden + " 2>&1").c_str(), "r");
  if (!f) return r;
  std::array<char, 4096> b;
  while (std::size_t n = std::fread(b.data(), 1, b.size(), f)) r.salida.append(b.data(), n);
  int s = ::pclose(f);
  r.estado = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return r;
}

std::string entre_comillas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

class PaginaSesion : public testing::TestWithParam<std::string> {};

TEST_P(PaginaSesion, PasaEnNode) {
  fs::path archivo = fs::path(VURNO_PRUEBAS_UI) / GetParam();
  ASSERT_TRUE(fs::exists(archivo)) << archivo;
  Resultado r = correr("node --test " + entre_comillas(archivo.string()));
  EXPECT_EQ(r.estado, 0) << r.salida;
}

std::vector<std::string> archivos() {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(VURNO_PRUEBAS_UI)) {
    std::string n = e.path().filename().string();
    if (n.starts_with("sesion") && n.ends_with(".test.mjs")) v.push_back(n);
  }
  std::sort(v.begin(), v.end());
  return v;
}

std::string nombre(const testing::TestParamInfo<std::string>& i) {
  std::string n = i.param.substr(0, i.param.find('.'));
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Archivos, PaginaSesion, testing::ValuesIn(archivos()), nombre);

}  // namespace
