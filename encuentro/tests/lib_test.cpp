// Text helpers of the rendezvous library: server addresses, device IDs,
// identity text.
#include <gtest/gtest.h>

#include "lib/id_equipo.hpp"
#include "lib/servidor.hpp"
#include "texto/hex.hpp"

namespace encuentro {
namespace {

struct CasoUrl {
  const char* servidor;
  const char* url;
};

TEST(UrlDelServidor, Tabla) {
  const CasoUrl casos[] = {
      {"example.org", "wss://example.org/"},
      {"  example.org///\n", "wss://example.org/"},
      {"\u00a0example.org\u3000", "wss://example.org/"},
      {"example.org:9000", "ws://example.org:9000/"},
      {"localhost", "ws://localhost:47801/"},
      {"localhost:5000", "ws://localhost:5000/"},
      {"LOCALHOST", "wss://LOCALHOST/"},
      {"192.168.1.10", "ws://192.168.1.10:47801/"},
      {"192.168.1.10:80", "ws://192.168.1.10:80/"},
      {"192.168.1.10/", "ws://192.168.1.10:47801/"},
      {"example.org:", "wss://example.org:/"},
      {"example.org:70000", "wss://example.org:70000/"},
      {"example.org:65535", "ws://example.org:65535/"},
      {"example.org:65536", "wss://example.org:65536/"},
      {"example.org:99999999999999999999", "wss://example.org:99999999999999999999/"},
      {"example.org:0080", "ws://example.org:0080/"},
      {"example.org:+80", "ws://example.org:80/"},
      {"example.org:++80", "wss://example.org:++80/"},
      {"example.org:+", "wss://example.org:+/"},
      {"example.org:-", "wss://example.org:-/"},
      {"example.org:-80", "wss://example.org:-80/"},
      {"example.org:8a", "wss://example.org:8a/"},
      {"a:b:8080", "ws://a:b:8080/"},
      {"wss://relay.example.org:8443/", "wss://relay.example.org:8443/"},
      {"ws://10.0.0.5:47801", "ws://10.0.0.5:47801/"},
      {"ws://10.0.0.5:47801////", "ws://10.0.0.5:47801/"},
      {"WS://example.org", "wss://WS://example.org/"},
      // IPv6: the address goes in brackets so its port stays readable.
      {"::1", "ws://[::1]:47801/"},
      {"fe80::1:80", "ws://[fe80::1:80]:47801/"},
      {"2001:db8::ab", "ws://[2001:db8::ab]:47801/"},
      {"[::1]", "ws://[::1]:47801/"},
      {"[::1]:9000", "ws://[::1]:9000/"},
      {"2001:db8::ab:+9000", "ws://[2001:db8::ab]:9000/"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(url_del_servidor(c.servidor), c.url) << c.servidor;
  }
}

TEST(ServidorSinRuta, Tabla) {
  const std::string largo(kLargoMaximoServidor - 4, 'a');
  const std::pair<std::string, bool> casos[] = {
      {"example.org", true},
      {"  example.org///\n", true},
      {"relay-1.example.org:9000", true},
      {"example.org:+80", true},
      {"localhost", true},
      {"192.168.1.10:80", true},
      {"::1", true},
      {"fe80::1:80", true},
      {"[::1]", true},
      {"[::1]:9000", true},
      {"wss://relay.example.org:8443/", true},
      {"ws://10.0.0.5:47801", true},
      {"ws://[::1]:47801/", true},
      {largo + ".org", true},
      {largo + ".orgx", false},
      // A path, a query, a fragment or user information: refused.
      {"evil.example/987654321-123456", false},
      {"wss://evil.example/cuenta", false},
      {"ws://localhost:1/x", false},
      {"example.org?x=1", false},
      {"example.org#x", false},
      {"yo@example.org", false},
      {"wss://yo:clave@example.org", false},
      // What a browser would read as a path or decode into one.
      {"evil.example\\987654321", false},
      {"evil.example%2F987654321", false},
      {"evil.example\xef\xbc\x8f" "987654321", false},
      {"exa mple.org", false},
      {"example.org\t:80", false},
      // Nothing that is a host.
      {"", false},
      {"wss://", false},
      {"///", false},
      {":80", false},
      {"[example.org]", false},
      {"[::1]x", false},
      {"[::1]:x", false},
      {"a[::1]", false},
      {"example.org:++80", false},
      {"+example.org", false},
      {"WS://example.org", false},
  };
  for (const auto& [servidor, bien] : casos) {
    EXPECT_EQ(servidor_sin_ruta(servidor), bien) << servidor;
  }
}

TEST(ServidorEsRemoto, Tabla) {
  const std::pair<const char*, bool> casos[] = {
      {"localhost", false},
      {"127.0.0.1", false},
      {"127.5.6.7:9000", false},
      {"ws://[::1]:47801", false},
      {"::1", false},
      {"[::1]:9000", false},
      {"0:0:0:0:0:0:0:1", false},
      {"ws://localhost:1/x", false},
      {"192.168.1.10", true},
      {"10.0.0.5", true},
      {"example.org", true},
      {"ws://example.org", true},
      {"LOCALHOST", true},
      {"128.0.0.1", true},
      {"::2", true},
      {"localhost.localdomain", true},
  };
  for (const auto& [servidor, remoto] : casos) {
    EXPECT_EQ(servidor_es_remoto(servidor), remoto) << servidor;
  }
}

TEST(LeerUrlWs, Tabla) {
  struct Caso {
    const char* url;
    std::optional<DestinoWs> destino;
  };
  const Caso casos[] = {
      {"ws://localhost:47801/", DestinoWs{false, "localhost", 47801, "/"}},
      {"wss://example.org/", DestinoWs{true, "example.org", 443, "/"}},
      {"ws://example.org/", DestinoWs{false, "example.org", 80, "/"}},
      {"wss://relay.example.org:8443/a/b/", DestinoWs{true, "relay.example.org", 8443, "/a/b/"}},
      {"ws://[::1]:9000/", DestinoWs{false, "::1", 9000, "/"}},
      {"ws://[::1]/", DestinoWs{false, "::1", 80, "/"}},
      {"ws://example.org:0080/", DestinoWs{false, "example.org", 80, "/"}},
      {"wss://example.org:70000/", std::nullopt},
      {"wss://example.org:/", std::nullopt},
      {"ws://:80/", std::nullopt},
      {"ws:///", std::nullopt},
      {"ws://[::1/", std::nullopt},
      {"ws://[::1]x/", std::nullopt},
      {"ws://exa mple.org/", std::nullopt},
      {"ws://example.org\r\nX: y/", std::nullopt},
      {"http://example.org/", std::nullopt},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(leer_url_ws(c.url), c.destino) << c.url;
  }
}

TEST(LeerId, Tabla) {
  const std::pair<const char*, std::optional<std::uint64_t>> casos[] = {
      {"123456789", 123456789},
      {"123 456 789", 123456789},
      {"123456789\n", 123456789},
      {" 1 2 3\t4 5 6\u00a07 8 9 ", 123456789},
      {"100000000", 100000000},
      {"999999999", 999999999},
      {"012345678", std::nullopt},
      {"12345678", std::nullopt},
      {"1234567890", std::nullopt},
      {"123-456-789", std::nullopt},
      {"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18\uff19", std::nullopt},
      {"+12345678", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [texto, id] : casos) {
    EXPECT_EQ(leer_id(texto), id) << texto;
  }
}

TEST(FormatearId, Tabla) {
  const std::pair<std::uint64_t, const char*> casos[] = {
      {123456789, "123 456 789"}, {100000000, "100 000 000"}, {1234567890, "123 456 789 0"},
      {0, "0"},                   {12, "12"},                  {1234, "123 4"},
  };
  for (const auto& [id, texto] : casos) {
    EXPECT_EQ(formatear_id(id), texto) << id;
  }
}

Identidad identidad_de_prueba() {
  Identidad i;
  i.id = 123456789;
  for (std::size_t k = 0; k < i.ficha.size(); ++k) i.ficha[k] = static_cast<std::uint8_t>(k * 7 + 1);
  return i;
}

TEST(Identidad, TextoIdaYVuelta) {
  Identidad i = identidad_de_prueba();
  std::string texto = formatear_identidad(i);
  ASSERT_EQ(texto.size(), 9u + 1 + 64);
  EXPECT_EQ(texto.substr(0, 10), "123456789 ");
  EXPECT_EQ(texto.substr(10), nucleo::codificar_hex(i.ficha));
  EXPECT_EQ(texto.find_first_not_of("0123456789abcdef ", 0), std::string::npos);
  EXPECT_EQ(leer_identidad(texto), i);
  EXPECT_EQ(leer_identidad("  " + texto + "\n"), i);
}

TEST(Identidad, TextosQueNoValen) {
  std::string hex = nucleo::codificar_hex(identidad_de_prueba().ficha);
  std::string mayusculas = hex;
  for (char& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(leer_identidad("123456789 " + mayusculas));
  const std::string malos[] = {
      "",
      "123456789",
      "123456789 ",
      "012345678 " + hex,
      "123 456 789 " + hex,
      "123456789  " + hex,
      "123456789 " + hex + " x",
      "123456789 " + hex.substr(2),
      "123456789\t" + hex,
      "12345678 " + hex,
  };
  for (const auto& t : malos) {
    EXPECT_FALSE(leer_identidad(t)) << t;
  }
}

TEST(Identidad, DepurarNoMuestraLaCredencial) {
  Identidad i = identidad_de_prueba();
  std::string texto = depurar_identidad(i);
  EXPECT_NE(texto.find("123456789"), std::string::npos);
  EXPECT_EQ(texto.find(nucleo::codificar_hex(i.ficha).substr(0, 8)), std::string::npos);
}

}  // namespace
}  // namespace encuentro
