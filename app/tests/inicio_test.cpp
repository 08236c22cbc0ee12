// Start-up: the argument walk, the flags, the fresh identity, the settings
// loaded or replaced before the window, a new code each start, the
// context's deep-stack thread and the start-at-login entry.
#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <iterator>
#include <set>

#include "apoyo/carpeta_temporal.hpp"
#include "estado/ajustes.hpp"
#include "main/inicio.hpp"
#include "ventana/inicio_automatico.hpp"

namespace {

using Args = std::vector<std::string>;

std::string leer(const std::filesystem::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void escribir(const std::filesystem::path& ruta, const std::string& texto) {
  std::filesystem::create_directories(ruta.parent_path());
  std::ofstream(ruta, std::ios::binary) << texto;
}

TEST(Argumentos, TrasTomaUnoYNadaMas) {
  struct Caso {
    Args args;
    std::optional<std::string> tomado;
  } casos[] = {
      {{"vurno"}, std::nullopt},
      {{"vurno", "--tras"}, std::nullopt},
      {{"vurno", "--tras", "x", "--tras", "y"}, "x"},
      {{"vurno", "--al-iniciar", "--tras", "--compartir"}, "--compartir"},
  };
  for (const auto& c : casos) EXPECT_EQ(app::argumento_tras(c.args), c.tomado);
}

TEST(Argumentos, BanderasPorArgumentoEntero) {
  struct Caso {
    Args args;
    bool al_iniciar, compartir;
  } casos[] = {
      {{"vurno"}, false, false},
      {{"vurno", "--tras"}, false, false},
      {{"vurno", "--al-iniciar", "--al-iniciar"}, true, false},
      {{"vurno", "--tras", "--al-iniciar"}, true, false},
      {{"vurno", "--tras", "--compartir"}, false, true},
      {{"vurno", "--compartirX", "--al-iniciar=1", "-compartir"}, false, false},
      {{"--compartir"}, false, true},
      {{"vurno", "--compartir", "--al-iniciar"}, true, true},
  };
  for (const auto& c : casos) {
    auto b = app::leer_banderas(c.args);
    EXPECT_EQ(b.al_iniciar, c.al_iniciar) << c.args.back();
    EXPECT_EQ(b.compartir_al_abrir, c.compartir) << c.args.back();
  }
}

TEST(Argumentos, AutomatizacionSoloEnPruebas) {
  auto b = app::leer_banderas({"vurno", "--automation"});
#ifdef VURNO_AUTOMATIZACION
  EXPECT_TRUE(b.automatizacion);
#else
  EXPECT_FALSE(b.automatizacion);
#endif
}

TEST(Argumentos, ServidoresDePruebaSoloEnPruebas) {
  auto b = app::leer_banderas({"vurno", "--stun=10.77.0.1:3478", "--stun=", "--stun=[::1]:3478"});
  auto sin = app::leer_banderas({"vurno", "--automation"});
#ifdef VURNO_AUTOMATIZACION
  EXPECT_EQ(b.stun, (std::vector<std::string>{"10.77.0.1:3478", "[::1]:3478"}));
  EXPECT_EQ(app::tiempos_directa(b).servidores_stun, b.stun);
  // A test build without "--stun" asks no STUN server at all.
  EXPECT_TRUE(app::tiempos_directa(sin).servidores_stun.empty());
#else
  EXPECT_TRUE(b.stun.empty());
  EXPECT_EQ(app::tiempos_directa(b).servidores_stun, encuentro::directa::SERVIDORES_STUN);
#endif
}

TEST(Identidad, FrescaEnSuRango) {
  std::set<std::uint64_t> vistos;
  for (int i = 0; i < 2000; ++i) {
    auto id = app::identidad_fresca();
    EXPECT_GE(id.id, 100000000u);
    EXPECT_LE(id.id, 999999999u);
    vistos.insert(id.id);
  }
  EXPECT_GT(vistos.size(), 1990u);
  EXPECT_NE(app::identidad_fresca().ficha, app::identidad_fresca().ficha);
}

constexpr const char* IDENTIDAD_VALIDA =
    "123456789 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

TEST(Preparar, AjustesQueFaltanOInvalidosSeReemplazanAlMomento) {
  struct Caso {
    const char* nombre;
    std::optional<std::string> archivo;
  } casos[] = {
      {"falta", std::nullopt},
      {"no es JSON", std::string("{no")},
      {"identidad de 63 cifras",
       std::string("{\"identidad\": \"123456789 0011223344556677889900112233445566778899aabbccddeeff0011223\","
                   " \"servidor\": \"mio.example\", \"cuenta\": {\"correo\": \"a@b.c\", \"fundador\": true},"
                   " \"desatendido\": true, \"empresa\": {\"nombre\": \"E\", \"grupo\": null}}")},
  };
  for (const auto& c : casos) {
    prueba::CarpetaTemporal carpeta;
    auto ruta = carpeta.ruta() / "ajustes.json";
    if (c.archivo) escribir(ruta, *c.archivo);
    auto estado = app::preparar_estado(carpeta.ruta(), {"vurno"});
    ASSERT_TRUE(estado) << c.nombre;
    EXPECT_GE(estado->identidad.id, 100000000u) << c.nombre;
    EXPECT_LE(estado->identidad.id, 999999999u) << c.nombre;
    EXPECT_EQ(estado->servidor.copia(), SERVIDOR_POR_OMISION_ESPERADO) << c.nombre;
    EXPECT_FALSE(estado->cuenta.copia()) << c.nombre;
    EXPECT_FALSE(estado->desatendido.copia()) << c.nombre;
    EXPECT_FALSE(estado->empresa.copia()) << c.nombre;
    // Written before set-up goes on to the window.
    auto leidos = app::leer_ajustes(leer(ruta));
    ASSERT_TRUE(leidos) << c.nombre;
    EXPECT_EQ(leidos->identidad, estado->identidad) << c.nombre;
    EXPECT_EQ(leidos->servidor, SERVIDOR_POR_OMISION_ESPERADO) << c.nombre;
  }
}

TEST(Preparar, AjustesValidosGuardanElMismoIdYCadaArranqueUnCodigoNuevo) {
  prueba::CarpetaTemporal carpeta;
  escribir(carpeta.ruta() / "ajustes.json",
           std::string("{\"identidad\": \"") + IDENTIDAD_VALIDA + "\", \"servidor\": \"mio.example\"}");
  std::set<std::string> codigos;
  for (int i = 0; i < 3; ++i) {
    auto estado = app::preparar_estado(carpeta.ruta(), {"vurno", "--al-iniciar"});
    EXPECT_EQ(estado->identidad.id, 123456789u);
    EXPECT_EQ(estado->servidor.copia(), "mio.example");
    EXPECT_TRUE(estado->al_iniciar);
    EXPECT_FALSE(estado->compartir_al_abrir);
    std::string codigo = estado->codigo->leer();
    EXPECT_EQ(codigo.size(), 6u);
    EXPECT_EQ(codigo.find_first_not_of("0123456789"), std::string::npos);
    codigos.insert(codigo);
    EXPECT_EQ(leer(carpeta.ruta() / "ajustes.json").find(codigo), std::string::npos) << "el código no se guarda";
  }
  EXPECT_GT(codigos.size(), 1u);
}

TEST(Contexto, HiloDeOchoMegas) {
  std::size_t pila = 0;
  auto r = app::contexto_en_hilo([&]() -> tl::expected<app::Contexto, std::string> {
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &pila);
    pthread_attr_destroy(&a);
    return tl::unexpected(std::string("sin contexto"));
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error(), "sin contexto");
  EXPECT_GE(pila, 8u * 1024 * 1024);
}

TEST(InicioAutomatico, EntradaConExactamenteAlIniciar) {
  prueba::CarpetaTemporal carpeta;
  auto destino = carpeta.ruta() / "autostart" / "com.brelmit.vurno.desktop";
  ASSERT_TRUE(app::poner_inicio_automatico(carpeta.ruta().string(), "com.brelmit.vurno", "Brelm Vurno",
                                           "/opt/mi \"vurno\"/100%/vurno", true));
  std::string t = leer(destino);
  EXPECT_NE(t.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(t.find("\nExec=\"/opt/mi \\\\\"vurno\\\\\"/100%%/vurno\" --al-iniciar\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\nName=Brelm Vurno\n"), std::string::npos);
  ASSERT_TRUE(app::poner_inicio_automatico(carpeta.ruta().string(), "com.brelmit.vurno", "Brelm Vurno", "/x", false));
  EXPECT_FALSE(std::filesystem::exists(destino));
  // Off twice is still off.
  EXPECT_TRUE(app::poner_inicio_automatico(carpeta.ruta().string(), "com.brelmit.vurno", "Brelm Vurno", "/x", false));
}

}  // namespace
