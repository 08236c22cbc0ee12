// Received-file names: cleaning, free names, names of local paths.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "apoyo/carpeta_temporal.hpp"
#include "archivos/nombres.hpp"
#include "archivos/recepcion.hpp"
#include "texto/utf8.hpp"

using namespace nucleo;
using namespace std::string_literals;

namespace {

std::string repetir(std::string_view trozo, std::size_t veces) {
  std::string s;
  for (std::size_t i = 0; i < veces; ++i) s += trozo;
  return s;
}

// Shared by three tables below: anunciado holds an announced name, a local path or raw bytes,
// depending on the function under test.
struct CasoNombre {
  std::string anunciado, esperado;
};

// The part after the last slash or backslash is kept, forbidden and control characters become "_",
// and the ends are trimmed. A tab or newline counts as a control character, so "\tnota" gives
// "_nota", while Unicode spaces such as U+3000 are trimmed away. At the front, spaces go first and
// dots next, in one pass: " . .nota" loses " ." and keeps " .nota". A name with nothing left
// becomes "archivo".
TEST(ArchivosLimpiarNombre, Tabla) {
  // The expected lengths add up to 200 characters wherever a name is cut and not trimmed: 192 + 8
  // for ".desktop", 8 + 5 + 179 + 8 for the padded "foto.jpg". With 199 letters and " x", the cut
  // at 200 leaves a trailing space, so trimming brings it down to 199. "a\xff" "b" is written in
  // two pieces because a hex escape would swallow the "b" as another digit.
  const CasoNombre casos[] = {
      {"../../x.txt", "x.txt"},
      {"a\\b", "b"},
      {"C:\\Users\\ana\\informe.doc", "informe.doc"},
      {"re:port?.pdf", "re_port_.pdf"},
      {"<>:\"|?*", "_______"},
      {"...", "archivo"},
      {"   ", "archivo"},
      {"", "archivo"},
      {"..", "archivo"},
      {"/", "archivo"},
      {"\\", "archivo"},
      {"carpeta/", "archivo"},
      {"..oculto", "oculto"},
      {"nota. . ", "nota"},
      {"\tnota", "_nota"},
      {"nota\n", "nota_"},
      {"a\0b"s, "a_b"},
      {"x\x7f\u0085y", "x__y"},
      {"\u00a0\u3000nota\u2003", "nota"},
      {" . .nota", " .nota"},
      {"a\xff" "b", "a\uFFFD" "b"},
      {"fin de año.ods", "fin de año.ods"},
      {repetir("a", 300), repetir("a", 200)},
      {repetir("a", 200) + "    ", repetir("a", 200)},
      // A cut never leaves a "." or a space at the end.
      {repetir("a", 199) + " x", repetir("a", 199)},
      {repetir("a", 199) + "  x", repetir("a", 199)},
      // A cut keeps the extension, so the name still says what the file is;
      // one too long to be an extension is cut like the rest.
      {repetir("a", 199) + ".x", repetir("a", 198) + ".x"},
      {repetir("a", 300) + ".desktop", repetir("a", 192) + ".desktop"},
      {"foto.jpg" + repetir(" ", 5) + repetir("b", 250) + ".desktop", "foto.jpg     " + repetir("b", 179) + ".desktop"},
      {repetir("a", 190) + "." + repetir("x", 40), repetir("a", 190) + "." + repetir("x", 9)},
      // Bidirectional controls cannot turn the shown order around.
      {"foto\u202egpj.desktop", "foto_gpj.desktop"},
      {"\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069.sh", "_________.sh"},
      {"a\u2069\u2066b", "a__b"},
      {"a\u2029\u206ab", "a\u2029\u206ab"},
  };
  for (const auto& caso : casos) EXPECT_EQ(limpiar_nombre(caso.anunciado), caso.esperado) << caso.anunciado;
}

// Long multi-byte names still fit the file system with a number and ".part".
TEST(ArchivosLimpiarNombre, NombresLargosMultibyte) {
  // An empty extension means that no suffix has to survive the cut.
  struct Caso {
    std::string anunciado, extension;
  };
  // These names are heavy in bytes rather than in characters: 100 times a three-byte character
  // plus ".txt" is 104 characters but 304 bytes. A limit counted in characters alone would let
  // that one through.
  const Caso casos[] = {
      {repetir("日", 100) + ".txt", ".txt"},
      {repetir("😀", 60) + ".jpg", ".jpg"},
      {repetir("é", 210), ""},
      {repetir("é", 150) + "." + repetir("x", 60), ""},
  };
  for (const auto& caso : casos) {
    prueba::CarpetaTemporal carpeta;
    std::string limpio = limpiar_nombre(caso.anunciado);
    EXPECT_LE(limpio.size(), MAX_BYTES_NOMBRE);
    EXPECT_LE(decodificar_utf8(limpio).size(), MAX_CARACTERES_NOMBRE);
    // A sequence cut in the middle would come back with U+FFFD in it, so an unchanged result
    // proves that the cut fell between characters.
    EXPECT_EQ(utf8_con_reemplazos(limpio), limpio) << "a character was cut in half";
    EXPECT_TRUE(limpio.ends_with(caso.extension)) << limpio;
    // Without its extension the clean name must be a prefix of the announced one, so the cut takes
    // characters from just before the extension and changes nothing else.
    EXPECT_TRUE(caso.anunciado.starts_with(limpio.substr(0, limpio.size() - caso.extension.size())));
    // The largest 32-bit number adds " (4294967295)", 13 bytes, and ".part" adds 5 more, so a
    // clean name has to leave 18 bytes free.
    EXPECT_LE(nombre_numerado(limpio, 4294967295u).size() + std::string_view(".part").size(),
              MAX_BYTES_NOMBRE_SISTEMA);
    // An empty string is found in any name, so the first round checks just that the file can be
    // created. In the second round the partial file of the first still holds the name, which
    // forces " (2)" into a name that is already at its longest.
    for (const char* esperado : {"", " (2)"}) {
      auto creado = crear_destino(carpeta.ruta(), limpio);
      ASSERT_TRUE(creado) << creado.error().message();
      EXPECT_NE(creado->final.filename().string().find(esperado), std::string::npos) << creado->final;
    }
  }
}

// Whatever the peer announces, the file lands directly in the folder.
TEST(ArchivosLimpiarNombre, NuncaSaleDeLaCarpeta) {
  const std::string hostiles[] = {"..",         "../..",        "/etc/passwd", "..\\..\\boot.ini", "a/../../b",
                                  "\\\\srv\\x", "./.",          "\x01\x02",    ". .",              "-",
                                  "..\x1f/..",  repetir("../", 500)};
  prueba::CarpetaTemporal carpeta;
  for (const auto& anunciado : hostiles) {
    std::string limpio = limpiar_nombre(anunciado);
    EXPECT_EQ(limpio.find('/'), std::string::npos);
    EXPECT_EQ(limpio.find('\\'), std::string::npos);
    // front() needs a non-empty string, which the "archivo" fallback provides even for "..".
    EXPECT_NE(limpio.front(), '.');
    auto recepcion = preparar_recepcion(carpeta.ruta(), anunciado, 0);
    ASSERT_TRUE(recepcion) << anunciado;
    // Comparing the parent with the folder itself is stricter than looking for a common prefix: a
    // file in a subfolder would fail too.
    EXPECT_EQ(recepcion->ruta_parcial().parent_path(), carpeta.ruta()) << anunciado;
    EXPECT_EQ(recepcion->ruta_final().parent_path(), carpeta.ruta()) << anunciado;
  }
}

TEST(ArchivosNombreLibre, Tabla) {
  struct Caso {
    std::vector<std::string> existentes;
    std::string nombre, esperado;
  };
  const Caso casos[] = {
      {{}, "foto.jpg", "foto.jpg"},
      {{"foto.jpg"}, "foto.jpg", "foto (2).jpg"},
      {{"foto.jpg.part"}, "foto.jpg", "foto (2).jpg"},
      {{"foto.jpg", "foto (2).jpg.part"}, "foto.jpg", "foto (3).jpg"},
      {{"LEEME"}, "LEEME", "LEEME (2)"},
      {{"a.tar.gz"}, "a.tar.gz", "a.tar (2).gz"},
  };
  for (const auto& caso : casos) {
    prueba::CarpetaTemporal carpeta;
    for (const auto& e : caso.existentes) prueba::escribir_archivo(carpeta / e, "x");
    auto libre = nombre_libre(carpeta.ruta(), caso.nombre);
    ASSERT_TRUE(libre);
    EXPECT_EQ(*libre, carpeta / caso.esperado);
  }
}

// A folder full of one name ends the search with an error instead of
// counting on without end.
TEST(ArchivosNombreLibre, LaBusquedaTieneFin) {
  prueba::CarpetaTemporal carpeta;
  prueba::escribir_archivo(carpeta / "x", "");
  // Numbering starts at 2 because the plain name counts as the first. The bound is inclusive: with
  // the last number left free, the search would still succeed.
  for (std::uint64_t n = 2; n <= MAX_NUMERO_NOMBRE; ++n) prueba::escribir_archivo(carpeta / nombre_numerado("x", n), "");
  auto libre = nombre_libre(carpeta.ruta(), "x");
  ASSERT_FALSE(libre);
  EXPECT_EQ(libre.error().value(), EEXIST);
}

// Following the link would find nothing and report the name as free, so the search has to look at
// the link itself.
TEST(ArchivosNombreLibre, UnEnlaceRotoOcupaSuNombre) {
  prueba::CarpetaTemporal carpeta;
  ASSERT_EQ(::symlink("/no/existe", (carpeta / "foto.jpg").c_str()), 0);
  EXPECT_EQ(*nombre_libre(carpeta.ruta(), "foto.jpg"), carpeta / "foto (2).jpg");
}

// Another writer takes the free name between the look and the exclusive
// open: the next free name is taken and the other file is left as it was.
TEST(ArchivosCrearDestino, QuienPierdeLaCarreraTomaElSiguienteNombre) {
  prueba::CarpetaTemporal carpeta;
  std::vector<std::filesystem::path> intentos;
  auto creado = crear_destino(carpeta.ruta(), "foto.jpg", [&](const std::filesystem::path& parcial) {
    // The file is written on the first call alone, while intentos is still empty, so the check
    // must come before push_back. The second attempt then meets no rival and succeeds.
    if (intentos.empty()) prueba::escribir_archivo(parcial, "del otro");
    intentos.push_back(parcial);
  });
  ASSERT_TRUE(creado) << creado.error().message();
  EXPECT_EQ(intentos.size(), 2u);
  EXPECT_EQ(creado->final, carpeta / "foto (2).jpg");
  EXPECT_EQ(creado->parcial, intentos.back());
  EXPECT_EQ(prueba::leer_archivo(intentos.front()), "del otro");
}

// A trailing slash or "." is skipped to reach the last real component, so "/home/ana/." gives
// "ana". A path ending in ".." has no name of its own and gets the fallback.
TEST(ArchivosNombreDeRuta, Tabla) {
  const CasoNombre casos[] = {
      {"/home/ana/b.txt", "b.txt"}, {"/home/ana/", "ana"}, {"/home/ana/.", "ana"}, {"b.txt", "b.txt"},
      {"/", "archivo"},            {"", "archivo"},       {"/home/..", "archivo"}, {"/tmp/\xff", "\uFFFD"},
  };
  for (const auto& caso : casos) EXPECT_EQ(nombre_de_ruta(caso.anunciado), caso.esperado) << caso.anunciado;
}

// A sequence that starts well but is cut short counts as one error: E2 82 gives a single U+FFFD.
// Bytes that cannot begin or continue a valid sequence are replaced one by one, so the surrogate
// ED A0 80 gives three and F4 90 80 80, beyond U+10FFFF, gives four.
TEST(ArchivosUtf8ConReemplazo, Tabla) {
  const CasoNombre casos[] = {
      {"abc", "abc"},
      {"\xC3", "\uFFFD"},
      {"\xE2\x82" "A", "\uFFFD" "A"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98\x80", "😀"},
      {"ñ\x80ñ", "ñ\uFFFDñ"},
  };
  for (const auto& caso : casos) EXPECT_EQ(utf8_con_reemplazos(caso.anunciado), caso.esperado);
}

}  // namespace
