#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/estado.hpp"
#include "estado/ajustes.hpp"

namespace {

namespace fs = std::filesystem;
using app::AjustesLeidos;
using app::Cuenta;
using app::Empresa;
using prueba::IDENTIDAD_TEXTO;

struct Esperado {
  std::string servidor;
  std::optional<Cuenta> cuenta;
  bool desatendido = false;
  std::optional<Empresa> empresa;
};

struct CasoLectura {
  const char* nombre;
  std::string texto;
  std::optional<Esperado> esperado;  // none: the file cannot be used
};

std::string id_json() { return "\"" + IDENTIDAD_TEXTO + "\""; }

TEST(LeerAjustes, Tabla) {
  const std::string id = id_json();
  const Cuenta ana{"ana@example.org", true};
  const CasoLectura casos[] = {
      {"completo",
       "{\"identidad\":" + id +
           ",\"servidor\":\"example.org\",\"cuenta\":{\"correo\":\"ana@example.org\",\"fundador\":true},"
           "\"desatendido\":true,\"empresa\":{\"nombre\":\"Acme\",\"grupo\":\"Ventas\"}}",
       Esperado{"example.org", ana, true, Empresa{"Acme", "Ventas"}}},
      {"otro orden, claves de más, espacio delante",
       " \n\t{\"extra\":{\"a\":[1,{\"b\":null}]},\"servidor\":\"s\",\"desatendido\":false,\"identidad\":" + id +
           ",\"extra\":2}\r\n",
       Esperado{"s", std::nullopt, false, std::nullopt}},
      {"sin desatendido, cuenta null", "{\"identidad\":" + id + ",\"servidor\":\"\",\"cuenta\":null}",
       Esperado{"", std::nullopt, false, std::nullopt}},
      {"servidor dos veces", "{\"identidad\":" + id + ",\"servidor\":\"a\",\"servidor\":\"b\"}", std::nullopt},
      {"correo dos veces",
       "{\"identidad\":" + id + ",\"servidor\":\"\",\"cuenta\":{\"correo\":\"a\",\"correo\":\"b\",\"fundador\":true}}",
       std::nullopt},
      {"desatendido null", "{\"identidad\":" + id + ",\"servidor\":\"\",\"desatendido\":null}", std::nullopt},
      {"sin servidor", "{\"identidad\":" + id + "}", std::nullopt},
      {"servidor no es texto", "{\"identidad\":" + id + ",\"servidor\":1}", std::nullopt},
      {"lista de 2", "[" + id + ",\"s\"]", Esperado{"s", std::nullopt, false, std::nullopt}},
      {"lista de 5", "[" + id + ",\"s\",[\"ana@example.org\",true],true,[\"Acme\",null]]",
       Esperado{"s", ana, true, Empresa{"Acme", std::nullopt}}},
      {"lista de 6", "[" + id + ",\"s\",null,false,null,1]", std::nullopt},
      {"lista de 1", "[" + id + "]", std::nullopt},
      {"cuenta sin fundador", "{\"identidad\":" + id + ",\"servidor\":\"\",\"cuenta\":{\"correo\":\"a\"}}",
       std::nullopt},
      {"empresa sin grupo", "{\"identidad\":" + id + ",\"servidor\":\"\",\"empresa\":{\"nombre\":\"Acme\",\"x\":1}}",
       Esperado{"", std::nullopt, false, Empresa{"Acme", std::nullopt}}},
      {"empresa en lista corta", "[" + id + ",\"s\",null,false,[\"Acme\"]]", std::nullopt},
      {"texto detrás", "{\"identidad\":" + id + ",\"servidor\":\"\"} x", std::nullopt},
      {"identidad con espacios alrededor", "{\"identidad\":\" \\t" + IDENTIDAD_TEXTO + "\\n\",\"servidor\":\"\"}",
       Esperado{"", std::nullopt, false, std::nullopt}},
      {"identidad de 63 cifras", "{\"identidad\":\"" + IDENTIDAD_TEXTO.substr(0, IDENTIDAD_TEXTO.size() - 1) +
                                     "\",\"servidor\":\"\"}",
       std::nullopt},
      {"identidad sin espacio", "{\"identidad\":\"123456789" + prueba::HEX_FICHA + "\",\"servidor\":\"\"}",
       std::nullopt},
      {"identidad con dos espacios", "{\"identidad\":\"123456789  " + prueba::HEX_FICHA + "\",\"servidor\":\"\"}",
       std::nullopt},
      {"no es UTF-8", "{\"identidad\":" + id + ",\"servidor\":\"\xff\"}", std::nullopt},
      {"servidor en el límite", "[" + id + ",\"" + std::string(app::LARGO_MAXIMO_SERVIDOR, 's') + "\"]",
       Esperado{std::string(app::LARGO_MAXIMO_SERVIDOR, 's'), std::nullopt, false, std::nullopt}},
      // The identity and the rest stand; the account went with the server.
      {"servidor demasiado largo",
       "[" + id + ",\"" + std::string(app::LARGO_MAXIMO_SERVIDOR + 1, 's') +
           "\",[\"ana@example.org\",true],true,[\"Acme\",null]]",
       Esperado{"", std::nullopt, true, Empresa{"Acme", std::nullopt}}},
      {"un número", "7", std::nullopt},
      {"vacío", "", std::nullopt},
  };
  for (const auto& c : casos) {
    auto leido = app::leer_ajustes(c.texto);
    ASSERT_EQ(leido.has_value(), c.esperado.has_value()) << c.nombre;
    if (!leido) continue;
    EXPECT_EQ(leido->identidad, prueba::identidad_fija()) << c.nombre;
    EXPECT_EQ(leido->servidor, c.esperado->servidor) << c.nombre;
    EXPECT_EQ(leido->cuenta, c.esperado->cuenta) << c.nombre;
    EXPECT_EQ(leido->desatendido, c.esperado->desatendido) << c.nombre;
    EXPECT_EQ(leido->empresa, c.esperado->empresa) << c.nombre;
  }
}

app::Ajustes ajustes_completos() {
  app::Ajustes a;
  a.identidad = IDENTIDAD_TEXTO;
  a.servidor = "a\"b\\c\n\x01 ñ/";
  a.cuenta = Cuenta{"ana@example.org", true};
  a.desatendido = true;
  a.empresa = Empresa{"Acme \"SA\"", std::nullopt};
  return a;
}

TEST(TextoAjustes, BytesExactos) {
  app::Ajustes pelado;
  pelado.identidad = IDENTIDAD_TEXTO;
  EXPECT_EQ(app::texto_ajustes(pelado), "{\n  \"identidad\": \"" + IDENTIDAD_TEXTO +
                                            "\",\n  \"servidor\": \"\",\n  \"cuenta\": null,\n"
                                            "  \"desatendido\": false,\n  \"empresa\": null\n}");
  EXPECT_EQ(app::texto_ajustes(ajustes_completos()),
            "{\n  \"identidad\": \"" + IDENTIDAD_TEXTO +
                "\",\n  \"servidor\": \"a\\\"b\\\\c\\n\\u0001 ñ/\",\n"
                "  \"cuenta\": {\n    \"correo\": \"ana@example.org\",\n    \"fundador\": true\n  },\n"
                "  \"desatendido\": true,\n"
                "  \"empresa\": {\n    \"nombre\": \"Acme \\\"SA\\\"\",\n    \"grupo\": null\n  }\n}");
  EXPECT_EQ(app::escribir_cuenta(Cuenta{"a@b", false}), "{\"correo\":\"a@b\",\"fundador\":false}");
  EXPECT_EQ(app::escribir_empresa(Empresa{"Acme", "Ventas"}), "{\"nombre\":\"Acme\",\"grupo\":\"Ventas\"}");
}

TEST(TextoAjustes, IdaYVuelta) {
  auto a = ajustes_completos();
  auto leido = app::leer_ajustes(app::texto_ajustes(a));
  ASSERT_TRUE(leido);
  EXPECT_EQ(leido->servidor, a.servidor);
  EXPECT_EQ(leido->cuenta, a.cuenta);
  EXPECT_EQ(leido->desatendido, true);
  EXPECT_EQ(leido->empresa, a.empresa);
  EXPECT_EQ(encuentro::formatear_identidad(leido->identidad), IDENTIDAD_TEXTO);
}

// Every entry of a folder, so a temp file left behind shows.
std::vector<std::string> entradas(const fs::path& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

mode_t permisos(const fs::path& ruta) {
  struct stat st {};
  EXPECT_EQ(::lstat(ruta.c_str(), &st), 0) << ruta;
  return st.st_mode & 07777;
}

TEST(EscribirAjustes, PrivadoAunConMascaraCero) {
  prueba::CarpetaTemporal tmp;
  const fs::path ruta = tmp / "config" / "com.brelmit.vurno" / "ajustes.json";
  mode_t antes = ::umask(0);
  app::escribir_ajustes(ruta, ajustes_completos());
  ::umask(antes);
  EXPECT_EQ(prueba::leer_archivo(ruta), app::texto_ajustes(ajustes_completos()));
  EXPECT_EQ(permisos(ruta), 0600u);
  EXPECT_EQ(permisos(ruta.parent_path()), 0700u);
  EXPECT_EQ(permisos(ruta.parent_path().parent_path()), 0700u);
  EXPECT_EQ(entradas(ruta.parent_path()), std::vector<std::string>{"ajustes.json"});
}

TEST(EscribirAjustes, CarpetaQueEsUnArchivo) {
  prueba::CarpetaTemporal tmp;
  prueba::escribir_archivo(tmp / "config", "no soy una carpeta");
  app::escribir_ajustes(tmp / "config" / "vurno" / "ajustes.json", ajustes_completos());
  EXPECT_EQ(prueba::leer_archivo(tmp / "config"), "no soy una carpeta");
  EXPECT_EQ(entradas(tmp.ruta()), std::vector<std::string>{"config"});
}

TEST(EscribirAjustes, FalloAMitadDejaElViejoEntero) {
  prueba::CarpetaTemporal tmp;
  const fs::path ruta = tmp / "ajustes.json";
  app::escribir_ajustes(ruta, ajustes_completos());
  const std::string viejo = prueba::leer_archivo(ruta);

  app::Ajustes grande = ajustes_completos();
  grande.servidor = std::string(4096, 's');
  pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    // The kernel cuts the write at this size and answers EFBIG.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limite{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limite);
    app::escribir_ajustes(ruta, grande);
    ::_exit(0);
  }
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  EXPECT_EQ(prueba::leer_archivo(ruta), viejo);
  EXPECT_EQ(entradas(tmp.ruta()), std::vector<std::string>{"ajustes.json"});
}

app::AjustesFrescos frescos() {
  app::AjustesFrescos f;
  f.identidad.id = 987654321;
  f.identidad.ficha.fill(0xab);
  f.servidor = "vurno.example.org";
  return f;
}

TEST(CargarAjustes, SinArchivoEscribeLosFrescos) {
  prueba::CarpetaTemporal tmp;
  const fs::path ruta = tmp / "vurno" / "ajustes.json";
  auto cargados = app::cargar_ajustes(ruta, frescos());
  EXPECT_EQ(cargados.identidad, frescos().identidad);
  EXPECT_EQ(cargados.servidor, "vurno.example.org");
  auto releidos = app::leer_ajustes(prueba::leer_archivo(ruta));
  ASSERT_TRUE(releidos);
  EXPECT_EQ(*releidos, cargados);
  EXPECT_EQ(entradas(ruta.parent_path()), std::vector<std::string>{"ajustes.json"});
}

TEST(CargarAjustes, UnArchivoValidoQuedaComoEsta) {
  prueba::CarpetaTemporal tmp;
  const fs::path ruta = tmp / "ajustes.json";
  const std::string texto = "[" + id_json() + ", \"mi.servidor\"]";
  prueba::escribir_archivo(ruta, texto);
  auto cargados = app::cargar_ajustes(ruta, frescos());
  EXPECT_EQ(cargados.identidad, prueba::identidad_fija());
  EXPECT_EQ(cargados.servidor, "mi.servidor");
  EXPECT_EQ(prueba::leer_archivo(ruta), texto);
}

TEST(CargarAjustes, UnArchivoInservibleSeGuardaAparte) {
  prueba::CarpetaTemporal tmp;
  const fs::path ruta = tmp / "ajustes.json";
  const fs::path danado = tmp / "ajustes.json.dañado";
  // Valid but for a 63-digit credential: nothing of it survives in use.
  const std::string corto = "{\"identidad\":\"" + IDENTIDAD_TEXTO.substr(0, IDENTIDAD_TEXTO.size() - 1) +
                            "\",\"servidor\":\"mi.servidor\",\"cuenta\":{\"correo\":\"a@b\",\"fundador\":true}}";
  prueba::escribir_archivo(ruta, corto);
  ::chmod(ruta.c_str(), 0644);
  auto cargados = app::cargar_ajustes(ruta, frescos());
  EXPECT_EQ(cargados, (AjustesLeidos{frescos().identidad, "vurno.example.org", std::nullopt, false, std::nullopt}));
  EXPECT_EQ(app::leer_ajustes(prueba::leer_archivo(ruta)), cargados);
  EXPECT_EQ(prueba::leer_archivo(danado), corto);
  EXPECT_EQ(permisos(danado), 0600u);

  // The newest unusable file replaces an older copy.
  prueba::escribir_archivo(ruta, "\xff\xfe");
  app::cargar_ajustes(ruta, frescos());
  EXPECT_EQ(prueba::leer_archivo(danado), "\xff\xfe");
  EXPECT_EQ(entradas(tmp.ruta()), (std::vector<std::string>{"ajustes.json", "ajustes.json.dañado"}));
}

// A file that is fine but for an over-long server text keeps this machine's
// identity; it is left as it is until the next save.
TEST(CargarAjustes, ServidorDemasiadoLargoNoSeTomaYElIdQueda) {
  prueba::CarpetaTemporal tmp;
  const fs::path ruta = tmp / "ajustes.json";
  const std::string texto = "[" + id_json() + ",\"" + std::string(40000, 'x') + "\"]";
  prueba::escribir_archivo(ruta, texto);
  auto cargados = app::cargar_ajustes(ruta, frescos());
  EXPECT_EQ(cargados, (AjustesLeidos{prueba::identidad_fija(), "", std::nullopt, false, std::nullopt}));
  EXPECT_EQ(prueba::leer_archivo(ruta), texto);
  EXPECT_EQ(entradas(tmp.ruta()), std::vector<std::string>{"ajustes.json"});
}

TEST(Estado, CambiarCuentaGuardaSoloSiCambia) {
  prueba::CarpetaTemporal tmp;
  const fs::path ruta = tmp / "ajustes.json";
  auto estado = prueba::estado_en(ruta);
  estado->cuenta.poner(Cuenta{"ana@example.org", false});

  app::cambiar_cuenta(*estado, Cuenta{"ana@example.org", false});
  EXPECT_FALSE(fs::exists(ruta));

  app::cambiar_cuenta(*estado, Cuenta{"ana@example.org", true});
  auto leidos = app::leer_ajustes(prueba::leer_archivo(ruta));
  ASSERT_TRUE(leidos);
  EXPECT_EQ(leidos->cuenta, (Cuenta{"ana@example.org", true}));

  fs::remove(ruta);
  app::cambiar_cuenta(*estado, std::nullopt);
  ASSERT_TRUE(fs::exists(ruta));
  fs::remove(ruta);
  app::cambiar_cuenta(*estado, std::nullopt);
  EXPECT_FALSE(fs::exists(ruta));
}

TEST(Estado, ServidorConfiguradoYBaseDeCuentas) {
  prueba::CarpetaTemporal tmp;
  const fs::path ruta = tmp / "ajustes.json";
  struct Caso {
    const char* servidor;
    std::optional<std::string> configurado, base;
  };
  const Caso casos[] = {
      {"", std::nullopt, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {" example.org \n", "example.org", "https://example.org/api"},
      {"example.org:9000", "example.org:9000", std::nullopt},
      {"192.168.1.10", "192.168.1.10", std::nullopt},
  };
  for (const auto& c : casos) {
    auto estado = prueba::estado_en(ruta, c.servidor);
    EXPECT_EQ(app::servidor_configurado(*estado), c.configurado) << c.servidor;
    EXPECT_EQ(app::base_cuentas(*estado), c.base) << c.servidor;
    app::guardar_ajustes(*estado);
    auto leidos = app::leer_ajustes(prueba::leer_archivo(ruta));
    ASSERT_TRUE(leidos);
    EXPECT_EQ(leidos->servidor, c.servidor);  // stored as typed
    EXPECT_EQ(leidos->identidad, prueba::identidad_fija());
  }
}

}  // namespace
