#include <gtest/gtest.h>

#include "directa/candidatos.hpp"

namespace encuentro::directa {
namespace {

namespace ip = boost::asio::ip;

DireccionUdp dir(const char* texto) {
  auto d = leer_direccion(texto);
  EXPECT_TRUE(d) << texto;
  return d.value_or(DireccionUdp{});
}

TEST(EsInterfazTunel, Tabla) {
  struct Caso {
    const char* nombre;
    bool tunel;
  };
  const Caso casos[] = {
      {"wg0", true},        {"tun0", true},          {"pppoe-wan", true},  {"my-vpn-link", true},
      {"ZeroTier One", true}, {"utun3", true},       {"tap1", true},       {"ipsec0", true},
      {"TAILSCALE0", true}, {"x-fortinet", true},    {"WireGuard", true},  {"eth0", false},
      {"wlp2s0", false},    {"enp3s0", false},       {"docker0", false},   {"lo", false},
      {"br-tunnel", false},  // "tun" only counts at the start
  };
  for (const auto& c : casos) EXPECT_EQ(es_interfaz_tunel(c.nombre), c.tunel) << c.nombre;
}

TEST(FiltrarInterfaces, QuitaTunelesIpv6BucleYEnlaceLocalYOrdena) {
  const std::vector<EntradaInterfaz> entradas = {
      {"lo", ip::make_address("127.0.0.1")},        {"eth0", ip::make_address("192.168.1.20")},
      {"wg0", ip::make_address("10.8.0.2")},        {"docker0", ip::make_address("172.17.0.1")},
      {"eth1", ip::make_address("169.254.3.4")},    {"eth0", ip::make_address("fe80::1")},
      {"eth0", ip::make_address("2001:db8::5")},
  };
  const std::vector<ip::address_v4> esperadas = {ip::make_address_v4("172.17.0.1"),
                                                 ip::make_address_v4("192.168.1.20")};
  EXPECT_EQ(filtrar_interfaces(entradas), esperadas);
}

TEST(FiltrarInterfaces, OrdenNumericoYSinRepetidas) {
  const std::vector<EntradaInterfaz> entradas = {
      {"eth1", ip::make_address("192.168.1.2")},
      {"eth0", ip::make_address("10.0.0.5")},
      {"br0", ip::make_address("192.168.1.2")},
      {"eth2", ip::make_address("9.255.255.255")},
  };
  const std::vector<ip::address_v4> esperadas = {ip::make_address_v4("9.255.255.255"),
                                                 ip::make_address_v4("10.0.0.5"),
                                                 ip::make_address_v4("192.168.1.2")};
  EXPECT_EQ(filtrar_interfaces(entradas), esperadas);
}

TEST(CandidatosLocales, SinServidorRemotoSoloBucleLocal) {
  EXPECT_EQ(candidatos_locales(false), std::vector<ip::address_v4>{ip::address_v4::loopback()});
}

TEST(CandidatosLocales, ConServidorRemotoLeeLasInterfacesDeEstaMaquina) {
  auto entradas = listar_interfaces();
  ASSERT_TRUE(entradas);
  bool hay_bucle = false;
  for (const auto& e : *entradas) hay_bucle |= e.direccion.is_loopback();
  EXPECT_TRUE(hay_bucle) << "the loopback interface is always listed";
  for (const auto& a : candidatos_locales(true)) {
    EXPECT_NE(a.to_bytes()[0], 127);
    EXPECT_FALSE(a.to_bytes()[0] == 169 && a.to_bytes()[1] == 254);
  }
}

TEST(UnirCandidatos, LaDireccionPublicaRepetidaSeListaUnaVez) {
  const std::vector<ip::address_v4> locales = {ip::make_address_v4("192.168.1.20")};
  const std::vector<DireccionUdp> publicas = {dir("203.0.113.7:4000"), dir("192.168.1.20:5000"),
                                              dir("203.0.113.7:4000")};
  const std::vector<DireccionUdp> esperadas = {dir("192.168.1.20:5000"), dir("203.0.113.7:4000")};
  EXPECT_EQ(unir_candidatos(locales, 5000, publicas), esperadas);
}

TEST(TextoCandidatos, Formas) {
  Candidatos vacio;
  EXPECT_EQ(texto_candidatos(vacio), "CANDIDATOS -");

  Candidatos visor;
  visor.direcciones = {dir("10.0.0.5:4000"), dir("[2001:db8::1]:4001")};
  EXPECT_EQ(texto_candidatos(visor), "CANDIDATOS 10.0.0.5:4000,[2001:db8::1]:4001");

  Candidatos anfitrion;
  for (std::size_t i = 0; i < BYTES_LLAVE; ++i) anfitrion.llave.bytes[i] = static_cast<std::uint8_t>(i * 17);
  anfitrion.certificado = std::vector<std::uint8_t>{0x30, 0x82, 0xAB};
  EXPECT_EQ(texto_candidatos(anfitrion), "CANDIDATOS - 00112233445566778899aabbccddeeff 3082ab");
}

TEST(LeerCandidatos, Tabla) {
  const std::string llave(32, 'a');
  struct Caso {
    std::string texto;
    std::optional<std::vector<const char*>> direcciones;  // nothing = unreadable
    bool con_certificado = false;
  };
  const Caso casos[] = {
      {"CANDIDATOS -", std::vector<const char*>{}},
      {"CANDIDATOS 1.2.3.4:5", std::vector<const char*>{"1.2.3.4:5"}},
      {"CANDIDATOS    1.2.3.4:5  ", std::vector<const char*>{"1.2.3.4:5"}},
      {"CANDIDATOS \t1.2.3.4:5\n", std::vector<const char*>{"1.2.3.4:5"}},
      {"CANDIDATOS 1.2.3.4:5,nada,[2001:db8::1]:7", std::vector<const char*>{"1.2.3.4:5", "[2001:db8::1]:7"}},
      {"CANDIDATOS 1.2.3.4:5,1.2.3.4:99999,1.2.3.4,:5", std::vector<const char*>{"1.2.3.4:5"}},
      // each address once, at its first place
      {"CANDIDATOS 1.2.3.4:5,1.2.3.4:6,1.2.3.4:5,[2001:db8::1]:5,1.2.3.4:6,[2001:db8::1]:5",
       std::vector<const char*>{"1.2.3.4:5", "1.2.3.4:6", "[2001:db8::1]:5"}},
      {"CANDIDATOS  - " + llave + "  3082 ", std::vector<const char*>{}, true},
      // U+3000 and U+00A0 are white space too
      {"CANDIDATOS -\xE3\x80\x80" + llave + "\xC2\xA0" + "30", std::vector<const char*>{}, true},
      {"CANDIDATOS - " + llave, std::nullopt},                 // two fields
      {"CANDIDATOS - " + llave + " 30 x", std::nullopt},       // four fields
      {"CANDIDATOS - " + std::string(30, 'a') + " 30", std::nullopt},
      {"CANDIDATOS - " + llave + " 3", std::nullopt},          // odd hex
      {"CANDIDATOS - " + llave + " zz", std::nullopt},
      {"CANDIDATOS", std::nullopt},
      {"CANDIDATOS ", std::nullopt},                          // no field at all
      {"CANDIDATOS-", std::nullopt},
      {"candidatos -", std::nullopt},
      // what the peer may not make us send to
      {"CANDIDATOS 0.0.0.0:5,1.2.3.4:0,224.0.0.1:5,255.255.255.255:5,[::]:5,[ff02::1]:5,5.6.7.8:9",
       std::vector<const char*>{"5.6.7.8:9"}},
  };
  for (const auto& c : casos) {
    auto leido = leer_candidatos(c.texto);
    ASSERT_EQ(leido.has_value(), c.direcciones.has_value()) << c.texto;
    if (!leido) continue;
    std::vector<DireccionUdp> esperadas;
    for (const char* d : *c.direcciones) esperadas.push_back(dir(d));
    EXPECT_EQ(leido->direcciones, esperadas) << c.texto;
    EXPECT_EQ(leido->certificado.has_value(), c.con_certificado) << c.texto;
  }
}

TEST(LeerCandidatos, LaListaDelParTieneTope) {
  std::string texto = "CANDIDATOS ";
  for (int i = 1; i <= 40; ++i) texto += "10.0.0." + std::to_string(i) + ":1" + (i < 40 ? "," : "");
  auto leido = leer_candidatos(texto);
  ASSERT_TRUE(leido);
  ASSERT_EQ(leido->direcciones.size(), MAX_DIRECCIONES_PAR);
  EXPECT_EQ(leido->direcciones.front(), dir("10.0.0.1:1"));
  EXPECT_EQ(leido->direcciones.back(), dir("10.0.0.16:1"));

  EXPECT_FALSE(leer_candidatos("CANDIDATOS - " + std::string(32, 'a') + " " + std::string(MAX_TEXTO_CANDIDATOS, '0')));
}

// Repeats take no room: the cap counts distinct addresses.
TEST(LeerCandidatos, LasRepetidasNoOcupanElTope) {
  std::string texto = "CANDIDATOS ";
  for (int i = 1; i <= 20; ++i) texto += "10.0.0." + std::to_string(i) + ":1,10.0.0.1:1,";
  auto leido = leer_candidatos(texto);
  ASSERT_TRUE(leido);
  ASSERT_EQ(leido->direcciones.size(), MAX_DIRECCIONES_PAR);
  for (std::size_t i = 0; i < MAX_DIRECCIONES_PAR; ++i) {
    EXPECT_EQ(leido->direcciones[i], dir(("10.0.0." + std::to_string(i + 1) + ":1").c_str()));
  }
}

TEST(LeerCandidatos, IdaYVuelta) {
  Candidatos c;
  c.direcciones = {dir("192.168.1.20:4000"), dir("203.0.113.7:61000")};
  c.llave = LlaveDirecta::aleatoria();
  c.certificado = std::vector<std::uint8_t>(400, 0x5a);
  auto leido = leer_candidatos(texto_candidatos(c));
  ASSERT_TRUE(leido);
  EXPECT_EQ(*leido, c);
}

TEST(LlaveDirecta, ComparaTodosLosBytes) {
  LlaveDirecta a = LlaveDirecta::aleatoria();
  LlaveDirecta b = a;
  EXPECT_TRUE(a.igual(b.bytes));
  b.bytes[15] ^= 1;
  EXPECT_FALSE(a.igual(b.bytes));
  EXPECT_FALSE(a.igual(std::span<const std::uint8_t>(a.bytes.data(), 15)));
}

}  // namespace
}  // namespace encuentro::directa
