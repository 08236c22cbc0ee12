/*
 * Checks which clipboard texts leave for the peer and which stay. A table of sequences runs
 * against a real X server: each step changes the clipboard or applies a peer's text, then looks
 * once for a local change and compares the result. The FotoPortapapeles carries what is already
 * known from one look to the next. A separate test uses a clipboard in memory with a change
 * counter, which the X11 one does not offer.
 */
#include <gtest/gtest.h>

#include <deque>

#include "apoyo/portapapeles_fuera.hpp"
#include "apoyo/xvfb.hpp"
#include "portapapeles/sincronia.hpp"
#include "portapapeles/x11.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {

constexpr TiemposPortapapeles RAPIDO{30ms, 150ms};

// These two must stay above SECUENCIAS, which copies them while it is built: globals of one source
// file are initialised in the order they are written.
const std::string MIB(LIMITE_TEXTO, 'm');
const std::string MIB_MAS_UNO(LIMITE_TEXTO + 1, 'm');

// What happens to the X clipboard before one look for a local change.
enum class Accion {
  Nada,
  Copiar,   // another program copies `texto`
  Mudo,     // a program takes the clipboard and never answers
  Soltar,   // every other program lets go of it
  Aplicar,  // a text from the peer arrives
};

struct Paso {
  Accion accion;
  std::string texto;
  // Not looked at for the steps in `antes`, which run before any look.
  std::optional<std::string> enviado;  // what leer_cambio_portapapeles gives
};

struct Secuencia {
  const char* nombre;
  std::vector<Paso> antes;  // done before the starting point is taken
  std::vector<Paso> pasos;
};

// A text is compared with the last one known, not with all earlier ones. In the second row "a"
// goes out, the same "a" again does not, then "b" goes out, and after it "a" goes out once more.
const Secuencia SECUENCIAS[] = {
    {"el texto inicial nunca sale",
     {{Accion::Copiar, "antes", std::nullopt}},
     {{Accion::Nada, "", std::nullopt},
      {Accion::Copiar, "antes", std::nullopt},
      {Accion::Copiar, "nuevo", "nuevo"}}},
    {"una copia repetida sale una vez",
     {},
     {{Accion::Copiar, "a", "a"},
      {Accion::Copiar, "a", std::nullopt},
      {Accion::Nada, "", std::nullopt},
      {Accion::Copiar, "b", "b"},
      {Accion::Copiar, "a", "a"}}},
    {"1 MiB sale, un byte más no sale nunca",
     {},
     {{Accion::Copiar, MIB, MIB},
      {Accion::Copiar, MIB_MAS_UNO, std::nullopt},
      {Accion::Nada, "", std::nullopt},
      {Accion::Copiar, MIB_MAS_UNO, std::nullopt},
      {Accion::Copiar, "x", "x"}}},
    {"ocupado al empezar: lo primero que se lee es la base",
     {{Accion::Mudo, "", std::nullopt}},
     {{Accion::Nada, "", std::nullopt},
      {Accion::Copiar, "base", std::nullopt},
      {Accion::Copiar, "luego", "luego"}}},
    {"ocupado al empezar y luego vacío: la copia siguiente sale",
     {{Accion::Mudo, "", std::nullopt}},
     {{Accion::Soltar, "", std::nullopt}, {Accion::Copiar, "primera", "primera"}}},
    {"vacío no manda nada",
     {},
     {{Accion::Nada, "", std::nullopt}, {Accion::Copiar, "", std::nullopt}, {Accion::Soltar, "", std::nullopt}}},
    {"lo que llega del otro lado no vuelve",
     {{Accion::Copiar, "local", std::nullopt}},
     {{Accion::Aplicar, "del visor", std::nullopt},
      {Accion::Nada, "", std::nullopt},
      {Accion::Copiar, "del visor", std::nullopt},
      {Accion::Copiar, "otro", "otro"}}},
    {"lo que llega vacío o demasiado largo no se aplica",
     {{Accion::Copiar, "local", std::nullopt}},
     {{Accion::Aplicar, "", std::nullopt},
      {Accion::Aplicar, MIB_MAS_UNO, std::nullopt},
      {Accion::Copiar, "local2", "local2"}}},
};

// gtest finds this by argument lookup and prints a row's title instead of the bytes of the object.
void PrintTo(const Secuencia& s, std::ostream* os) { *os << s.nombre; }

class SincroniaX11 : public ::testing::TestWithParam<Secuencia> {};

TEST_P(SincroniaX11, Secuencia) {
  const Secuencia& s = GetParam();
  SCOPED_TRACE(s.nombre);
  auto xvfb = prueba::Xvfb::iniciar("640x480x24");
  ASSERT_NE(xvfb, nullptr);
  prueba::PortapapelesFuera fuera(xvfb->nombre());
  ASSERT_TRUE(fuera.listo());
  auto acceso = fabrica_portapapeles_x11(xvfb->nombre(), RAPIDO)();
  ASSERT_NE(acceso, nullptr);

  // These own the outside program that holds the clipboard. It has to stay alive after the step,
  // because the look that follows asks it for the text.
  std::unique_ptr<prueba::ProgramaEnMarcha> copia;
  std::unique_ptr<prueba::PortapapelesFuera::Mudo> mudo;
  FotoPortapapeles foto;
  // An ASSERT in here leaves only the lambda; the test itself goes on with the next step.
  auto hacer = [&](const Paso& p) {
    switch (p.accion) {
      case Accion::Nada: break;
      case Accion::Copiar:
        mudo.reset();
        copia = fuera.copiar(p.texto);
        ASSERT_NE(copia, nullptr);
        break;
      case Accion::Mudo:
        copia.reset();
        mudo = std::make_unique<prueba::PortapapelesFuera::Mudo>(fuera);
        break;
      case Accion::Soltar:
        copia.reset();
        mudo.reset();
        // The release reaches the server a little later; without this wait the next look could
        // still find the old holder.
        ASSERT_TRUE(fuera.esperar_vacio());
        break;
      case Accion::Aplicar: {
        // Pasted beforehand because a refused text must leave the clipboard as it was: in the last
        // row, applying an empty text still pastes "local".
        auto antes = fuera.pegar().texto;
        aplicar_texto_remoto(foto, *acceso, p.texto);
        bool cabe = !p.texto.empty() && p.texto.size() <= LIMITE_TEXTO;
        EXPECT_EQ(fuera.pegar().texto, cabe ? p.texto : antes);
        break;
      }
    }
  };
  for (const auto& p : s.antes) hacer(p);
  // Whatever is on the clipboard now counts as known. If the holder is busy, the first text read
  // later takes that place, as "base" does in its row.
  foto = foto_portapapeles(*acceso);
  for (std::size_t i = 0; i < s.pasos.size(); ++i) {
    hacer(s.pasos[i]);
    auto enviado = leer_cambio_portapapeles(foto, *acceso);
    EXPECT_EQ(enviado.has_value(), s.pasos[i].enviado.has_value()) << "paso " << i;
    if (enviado && s.pasos[i].enviado) {
      // Compared inside EXPECT_TRUE so that a failure does not print a text of 1 MiB.
      EXPECT_TRUE(*enviado == *s.pasos[i].enviado) << "paso " << i;
    }
  }
}

// Tests are called s0, s1 and so on, since the titles hold spaces and commas that gtest does not
// accept in a test name.
INSTANTIATE_TEST_SUITE_P(Tabla, SincroniaX11, ::testing::ValuesIn(SECUENCIAS),
                         [](const auto& info) { return "s" + std::to_string(info.index); });

// Where a system keeps a change counter, an unchanged counter spares the
// read and a changed one leads to it.
class ConContador final : public AccesoPortapapeles {
 public:
  std::uint64_t cuenta = 0;
  LecturaPortapapeles texto = tl::unexpected(FalloPortapapeles::Vacio);
  int lecturas = 0;
  std::optional<std::uint64_t> contador() override { return cuenta; }
  LecturaPortapapeles leer_texto() override {
    ++lecturas;
    return texto;
  }
  // Writing raises the counter just as a local copy would, so the code under test cannot tell the
  // two apart by the counter alone.
  bool escribir_texto(const std::string& t) override {
    texto = t;
    ++cuenta;
    return true;
  }
};

TEST(Sincronia, ConContadorSoloLeeCuandoCambia) {
  ConContador c;
  c.texto = std::string("inicial");
  auto foto = foto_portapapeles(c);
  EXPECT_EQ(c.lecturas, 0);  // the counter alone is the starting point
  EXPECT_EQ(leer_cambio_portapapeles(foto, c), std::nullopt);
  EXPECT_EQ(c.lecturas, 0);

  c.texto = std::string("copia");
  ++c.cuenta;
  EXPECT_EQ(leer_cambio_portapapeles(foto, c), "copia");
  EXPECT_EQ(c.lecturas, 1);
  EXPECT_EQ(leer_cambio_portapapeles(foto, c), std::nullopt);
  EXPECT_EQ(c.lecturas, 1);

  // Busy: nothing is stored, so the same counter is read again later.
  ++c.cuenta;
  c.texto = tl::unexpected(FalloPortapapeles::Ocupado);
  EXPECT_EQ(leer_cambio_portapapeles(foto, c), std::nullopt);
  c.texto = std::string("tras espera");
  EXPECT_EQ(leer_cambio_portapapeles(foto, c), "tras espera");
  // One read for "copia", one that found it busy, one for "tras espera".
  EXPECT_EQ(c.lecturas, 3);

  // This write takes cuenta from 2 to 3. The look after it must still give nothing, or the peer
  // would get its own text back.
  aplicar_texto_remoto(foto, c, "del otro lado");
  EXPECT_EQ(leer_cambio_portapapeles(foto, c), std::nullopt);
}

}  // namespace
