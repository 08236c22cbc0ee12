#include "comandos/mensaje_pagina.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

std::string anidado(std::size_t niveles) {
  return std::string(niveles, '[') + std::string(niveles, ']');
}

TEST(MensajePagina, TomaLoQueLaPaginaManda) {
  auto m = leer_mensaje_pagina(
      R"({"tipo":"comando","nombre":"entrada","argumentos":{"evento":{"tipo":"raton","x":0.5,"y":1}},)"
      R"("otro":[{"x":1},{"x":2}]})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ((*m)["argumentos"]["evento"]["x"], 0.5);
  // The same key in sibling objects is two keys.
  EXPECT_EQ((*m)["otro"][1]["x"], 2);
  EXPECT_TRUE(leer_mensaje_pagina(anidado(PROFUNDIDAD_MENSAJE_PAGINA)));
}

TEST(MensajePagina, RechazaConUnaFraseSinAdivinar) {
  struct Caso {
    std::string texto;
    std::string error;
  };
  const Caso casos[] = {
      {R"({"tipo":"comando","tipo":"ventana"})", "La página mandó un mensaje con la clave «tipo» repetida."},
      {R"({"argumentos":{"evento":{"tipo":"tecla","codigo":"KeyA","codigo":"MetaLeft"}}})",
       "La página mandó un mensaje con la clave «codigo» repetida."},
      {"{\"tipo\":", "La página mandó un mensaje que no es JSON."},
      {"", "La página mandó un mensaje que no es JSON."},
      {anidado(PROFUNDIDAD_MENSAJE_PAGINA + 1), "La página mandó un mensaje anidado demasiado hondo."},
      {anidado(100000), "La página mandó un mensaje anidado demasiado hondo."},
  };
  for (const auto& c : casos) {
    auto m = leer_mensaje_pagina(c.texto);
    ASSERT_FALSE(m) << c.texto.substr(0, 60);
    EXPECT_EQ(m.error(), c.error) << c.texto.substr(0, 60);
  }
}

}  // namespace
}  // namespace app
