/*
 * Checks the host's permit verifier and the small parsers and formatters around it, mostly with
 * tables whose rows run in a loop under SCOPED_TRACE, so that a failure names its row. Permits are
 * written in clear, turned to hex by hex_de and handed to verificar_boleto with a key, the
 * machine's own id and a fixed time, so the real clock plays no part in them. An accepted permit
 * must carry the HMAC of the text exactly as sent, and a refused one must give the exact reason.
 * The tests share only constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "anfitrion/boleto.hpp"
#include "anfitrion/codigo.hpp"
#include "anfitrion/equipo.hpp"
#include "anfitrion/hmac.hpp"
#include "anfitrion/textos.hpp"
#include "protocolo/mensaje.hpp"

using namespace nucleo;

namespace {

// Borrows the characters without copying them: the text must outlive every use of the span.
std::span<const std::uint8_t> bytes(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

std::string hex_de(std::string_view t) {
  static const char* cifras = "0123456789abcdef";
  std::string h;
  // The unsigned char matters: with a signed one a byte such as 0xff would shift to a negative
  // index. Here it gives 15 and 15, "ff", and 'v' (0x76) gives "76".
  for (unsigned char c : t) h += cifras[c >> 4], h += cifras[c & 15];
  return h;
}

std::string repetido(unsigned char b, std::size_t n) { return std::string(n, static_cast<char>(b)); }

// The expected signatures are fixed text, so the function is not checked against itself. Keys of
// 131 bytes exceed SHA-256's 64-byte block and take the path where HMAC hashes the key first. An
// empty key with an empty message still has a signature.
TEST(FirmarHmacHex, RespuestasConocidasRfc4231) {
  std::string llave4;
  // Gives the 25 bytes 0x01 to 0x19. Starting at 0 would make another key and another signature.
  for (int i = 1; i <= 25; ++i) llave4 += static_cast<char>(i);
  struct Caso {
    const char* nombre;
    std::string llave, mensaje;
    const char* firma;
  };
  const Caso casos[] = {
      {"1", repetido(0x0b, 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", repetido(0xaa, 20), repetido(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", llave4, repetido(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"6 llave mayor que un bloque", repetido(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7 llave y mensaje mayores que un bloque", repetido(0xaa, 131),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"llave y mensaje vacíos", "", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(firmar_hmac_hex(bytes(c.llave), bytes(c.mensaje)), std::optional<std::string>(c.firma));
  }
}

// An empty text is a success with no bytes, which is not the same as nullopt. Length counts bytes,
// not characters: "á" has an even two, so it passes the parity rule and has to be refused for its
// digits.
TEST(DecodificarHex, Tabla) {
  struct Caso {
    const char* texto;
    std::optional<Bytes> bytes;
  };
  const Caso casos[] = {
      {"", Bytes{}},
      {"00ff7F", Bytes{0x00, 0xff, 0x7f}},
      {"aBcD", Bytes{0xab, 0xcd}},
      {"+a", Bytes{0x0a}},  // a pair led by "+" is its one digit
      {"+a0b", Bytes{0x0a, 0x0b}},
      {"abc", std::nullopt},  // odd length
      {"0g", std::nullopt},
      {"a+", std::nullopt},
      {"++", std::nullopt},
      {"+ ", std::nullopt},
      {" a", std::nullopt},
      {"-1", std::nullopt},
      {"0x", std::nullopt},
      {"\xc3\xa1", std::nullopt},  // "á": two bytes, one character
      {"a\xc3\xa1" "b", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(leer_hex_boleto(c.texto), c.bytes);
  }
}

// One leading "+" and leading zeros are accepted; spaces, signs beyond that and other notations
// are not. The largest 64-bit value is read whole, and one more must give nullopt instead of
// wrapping to 0.
TEST(LeerDecimal, Tabla) {
  constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
  struct Caso {
    const char* texto;
    std::optional<std::uint64_t> valor;
  };
  const Caso casos[] = {
      {"0", 0},
      {"100", 100},
      {"+100", 100},
      {"007", 7},
      {"18446744073709551615", MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"10a", std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(leer_decimal_u64(c.texto), c.valor);
  }
}

const std::string LLAVE = "llave-de-equipo-0123456789";
// Has to match the anfitrion number written in the permits below, or the good rows would turn into
// OtroEquipo.
constexpr std::uint64_t ID = 123456789;
// The same second that most rows carry as vence, so those permits are judged exactly when they
// expire.
constexpr std::uint64_t AHORA = 2000000000;

// Expiry has 600 seconds of grace: 2000000000 - 1999999400 = 600 still passes and 601 does not.
// The row with the largest vence and the largest clock guards the arithmetic, since adding 600 to
// that vence would wrap to 599 and look long expired. When a key is repeated the last value
// counts, even if it is a bad one after a good one.
TEST(VerificarBoleto, Tabla) {
  using R = RechazoBoleto;
  struct Caso {
    const char* nombre;
    std::string texto;  // decoded permit; sent as hex
    // Empty when the permit must be accepted.
    std::optional<R> rechazo;
    std::uint64_t propio = ID, ahora = AHORA;
  };
  // Starts with a space so that it can follow a vence value directly. That is also how "vence="
  // plus this text gives an empty value and not one that swallows the next token.
  const std::string resto = " cuenta=42 anfitrion=123456789 correo=ana@ejemplo.es";
  const Caso casos[] = {
      {"bueno", "vurno-boleto/1 vence=2000000000" + resto, std::nullopt},
      {"599 s vencido", "vurno-boleto/1 vence=1999999401" + resto, std::nullopt},
      {"600 s vencido", "vurno-boleto/1 vence=1999999400" + resto, std::nullopt},
      {"601 s vencido", "vurno-boleto/1 vence=1999999399" + resto, R::Vencido},
      {"nunca vence", "vurno-boleto/1 vence=18446744073709551615" + resto, std::nullopt,
       ID, std::numeric_limits<std::uint64_t>::max()},
      {"vence con +", "vurno-boleto/1 vence=+2000000000" + resto, std::nullopt},
      {"otro equipo", "vurno-boleto/1 vence=2000000000 cuenta=42 anfitrion=987654321 correo=a", R::OtroEquipo},
      {"equipo sin identidad", "vurno-boleto/1 vence=2000000000" + resto, R::OtroEquipo, 0},
      {"vence negativo", "vurno-boleto/1 vence=-1" + resto, R::Malformado},
      {"vence vacío", "vurno-boleto/1 vence=" + resto, R::Malformado},
      {"vence con letra", "vurno-boleto/1 vence=20000x0000" + resto, R::Malformado},
      {"vence con espacio antes", "vurno-boleto/1 vence= 2000000000" + resto, R::Malformado},
      {"vence hexadecimal", "vurno-boleto/1 vence=0x77359400" + resto, R::Malformado},
      {"vence desbordado", "vurno-boleto/1 vence=18446744073709551616" + resto, R::Malformado},
      {"sin vence", "vurno-boleto/1" + resto, R::Malformado},
      {"sin cuenta", "vurno-boleto/1 vence=2000000000 anfitrion=123456789 correo=a", R::Malformado},
      {"sin anfitrion", "vurno-boleto/1 vence=2000000000 cuenta=42 correo=a", R::Malformado},
      {"sin correo", "vurno-boleto/1 vence=2000000000 cuenta=42 anfitrion=123456789", R::Malformado},
      {"la última cuenta vale", "vurno-boleto/1 vence=2000000000" + resto + " anfitrion=987654321", R::OtroEquipo},
      {"la última repetida corrige", "vurno-boleto/1 anfitrion=987654321 vence=2000000000" + resto, std::nullopt},
      {"una repetida mala anula la buena", "vurno-boleto/1 vence=2000000000" + resto + " vence=mañana",
       R::Malformado},
      {"claves con mayúsculas no cuentan", "vurno-boleto/1 Vence=2000000000" + resto, R::Malformado},
      {"fichas sin = y dobles espacios", "vurno-boleto/1 hola  vence=2000000000 x" + resto + " ", std::nullopt},
      {"valor con =", "vurno-boleto/1 vence=2000000000" + resto + " extra=a=b", std::nullopt},
      {"sólo la etiqueta", "vurno-boleto/1", R::Malformado},
      {"etiqueta y espacio", "vurno-boleto/1 ", R::Malformado},
      {"otra etiqueta", "vurno-boleto/2 vence=2000000000" + resto, R::Malformado},
      {"etiqueta pegada", "vurno-boleto/1x vence=2000000000" + resto, R::Malformado},
      {"UTF-8 roto", "vurno-boleto/1 vence=2000000000" + resto + " nota=\xff", R::Malformado},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto r = verificar_boleto(hex_de(c.texto), bytes(LLAVE), c.propio, c.ahora);
    if (c.rechazo) {
      // Asserted first so that error() is read only from a refused result.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.rechazo);
    } else {
      // The streamed error() is evaluated only when the assertion fails, which is when there is an
      // error to read.
      ASSERT_TRUE(r) << static_cast<int>(r.error());
      // Signs the text of the row itself, doubled and trailing spaces and unknown tokens included.
      // A verifier that tidied the text before signing would fail here.
      EXPECT_EQ(r->clave, *firmar_hmac_hex(bytes(LLAVE), bytes(c.texto))) << "over every byte as received";
    }
  }
}

TEST(VerificarBoleto, CamposYClave) {
  std::string texto = "vurno-boleto/1 vence=2000000000 cuenta=42 anfitrion=123456789 correo=ana@ejemplo.es";
  // The key is the 16 bytes 0x00 to 0x0f, which the fixed clave further down depends on.
  Bytes llave(16);
  for (std::size_t i = 0; i < llave.size(); ++i) llave[i] = static_cast<std::uint8_t>(i);
  auto r = verificar_boleto(hex_de(texto), llave, ID, AHORA);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->correo, "ana@ejemplo.es");
  EXPECT_EQ(r->anfitrion, ID);
  EXPECT_EQ(r->cuenta, 42u);
  EXPECT_EQ(r->vence, 2000000000u);
  // Computed apart from this code, over the same bytes.
  EXPECT_EQ(r->clave, "76466f7449c4c0324f6ed2db78e52adf27bdc529a57b6aa950ccc1ab1249634b");

  // Same tokens and values with cuenta and vence swapped, so only the order can account for a
  // different clave.
  std::string reordenado = "vurno-boleto/1 cuenta=42 vence=2000000000 anfitrion=123456789 correo=ana@ejemplo.es";
  auto otro = verificar_boleto(hex_de(reordenado), bytes(LLAVE), ID, AHORA);
  auto mismo = verificar_boleto(hex_de(texto), bytes(LLAVE), ID, AHORA);
  ASSERT_TRUE(otro && mismo);
  EXPECT_NE(otro->clave, mismo->clave) << "the password depends on the order of the tokens";
  // Another key is not expected to cause a refusal: the same text is accepted and only the clave
  // changes.
  auto otra_llave = verificar_boleto(hex_de(texto), bytes("otra-llave-de-equipo"), ID, AHORA);
  EXPECT_NE(otra_llave->clave, mismo->clave);
}

TEST(VerificarBoleto, HexMalo) {
  std::string bueno = hex_de("vurno-boleto/1 vence=2000000000 cuenta=42 anfitrion=123456789 correo=a");
  // The three variants break the hex in separate ways: an odd length, a wrong digit in place with
  // the length kept, and two non-ASCII bytes in front, which leave the length even.
  for (std::string malo : {bueno + "0", bueno.substr(0, 10) + "g" + bueno.substr(11), "\xc3\xa1" + bueno}) {
    SCOPED_TRACE(malo);
    EXPECT_EQ(verificar_boleto(malo, bytes(LLAVE), ID, AHORA).error(), RechazoBoleto::Malformado);
  }
  // No permit at all and an empty one are told apart. The empty one is valid hex for zero bytes,
  // so it is refused as Malformado for having no label.
  EXPECT_EQ(verificar_boleto(std::nullopt, bytes(LLAVE), ID, AHORA).error(), RechazoBoleto::SinBoleto);
  EXPECT_EQ(verificar_boleto("", bytes(LLAVE), ID, AHORA).error(), RechazoBoleto::Malformado);
}

TEST(NuevoCodigo, SeisCifras) {
  // Leading zeros are kept, so 7 becomes "000007" and each code has six characters.
  EXPECT_EQ(formatear_codigo(0), "000000");
  EXPECT_EQ(formatear_codigo(7), "000007");
  EXPECT_EQ(formatear_codigo(123456), "123456");
  EXPECT_EQ(formatear_codigo(999999), "999999");
  std::set<std::string> vistos;
  for (int i = 0; i < 2000; ++i) {
    auto c = nuevo_codigo();
    ASSERT_EQ(c.size(), 6u);
    ASSERT_EQ(c.find_first_not_of("0123456789"), std::string::npos) << c;
    vistos.insert(c);
  }
  // Among a million codes, 2000 even draws should repeat about twice (2000 * 2000 / 2 / 1000000),
  // so the bound leaves wide room for chance and still catches a generator stuck on few values.
  EXPECT_GT(vistos.size(), 1900u) << "drawn, not repeated";
}

// Each trailing ".local" is removed, in lower case only, and invalid UTF-8 becomes U+FFFD. In
// "pc\xff.local" both happen.
TEST(NombreEquipo, Tabla) {
  struct Caso {
    std::string bytes, nombre;
  };
  const Caso casos[] = {
      {"portatil", "portatil"},
      {"portatil.local", "portatil"},
      {"portatil.local.local", "portatil"},
      {"portatil.localx", "portatil.localx"},
      {"portatil.LOCAL", "portatil.LOCAL"},
      {".local", ""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"caf\xe9", "caf\xef\xbf\xbd"},
      {"a\xe2\x82" "b", "a\xef\xbf\xbd" "b"},            // a cut sequence is one replacement
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate: each byte
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},           // overlong
      {"pc\xff.local", "pc\xef\xbf\xbd"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(nombre_equipo_desde(c.bytes), c.nombre);
  }
  // The real name of the machine running the test. It may not be empty, although the conversion
  // alone yields an empty name for ".local".
  auto propio = nombre_equipo();
  EXPECT_FALSE(propio.empty());
  EXPECT_FALSE(propio.ends_with(".local"));
}

// Every sentence a viewer or the page sees, held against its exact wording.
TEST(TextosAnfitrion, FrasesExactas) {
  const std::pair<const char*, const char*> frases[] = {
      {nucleo::FRASE_OCUPADO, "Ese equipo ya está en otra sesión."},
      {nucleo::FRASE_SIN_DESATENDIDO, "Ese equipo no tiene el acceso desatendido activado."},
      {nucleo::FRASE_BLOQUEADO, "Hubo varios intentos con una clave equivocada: prueba de nuevo en unos minutos."},
      {nucleo::FRASE_BOLETO_INVALIDO, "Ese permiso para entrar ya no sirve: vuelve a conectarte."},
      {nucleo::FRASE_CODIGO_EQUIVOCADO, "El código no es el que muestra ese equipo."},
      {nucleo::FRASE_CLAVE_EQUIVOCADA, "La clave no es la de ese equipo."},
      {nucleo::FRASE_BOLETO_AJENO, "Ese permiso para entrar no es de este equipo: vuelve a conectarte."},
      {nucleo::FIN_DETENIDO, "Dejaste de compartir la pantalla."},
  };
  // Compares the characters; EXPECT_EQ on two const char* would compare the pointers.
  for (auto [frase, esperada] : frases) EXPECT_STREQ(frase, esperada);
}

}  // namespace
