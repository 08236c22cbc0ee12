// Folder listings: what is shown, in which order, how many, and the
// replies for the home folder and for folders that cannot be opened.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <gtest/gtest.h>

#include "apoyo/carpeta_temporal.hpp"
#include "apoyo/imprimir.hpp"
#include "archivos/carpetas.hpp"

using namespace nucleo;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> nombres(const std::vector<Entrada>& entradas) {
  std::vector<std::string> salida;
  for (const auto& e : entradas) salida.push_back(e.nombre);
  return salida;
}

// Sets or unsets HOME for one test.
class HomeTemporal {
 public:
  explicit HomeTemporal(const char* valor) {
    if (const char* antes = std::getenv("HOME")) antes_ = antes;
    if (valor)
      ::setenv("HOME", valor, 1);
    else
      ::unsetenv("HOME");
  }
  ~HomeTemporal() {
    if (antes_)
      ::setenv("HOME", antes_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

 private:
  std::optional<std::string> antes_;
};

TEST(ArchivosCarpetas, OrdenYOcultos) {
  prueba::CarpetaTemporal t;
  prueba::escribir_archivo(t / "b", "bb");
  fs::create_directory(t / "A");
  prueba::escribir_archivo(t / "a", "a");
  prueba::escribir_archivo(t / ".oculto", "");
  fs::create_directory(t / ".git");
  auto respuesta = listar_carpeta(t.ruta().string());
  EXPECT_EQ(respuesta.ruta, t.ruta().string());
  EXPECT_EQ(respuesta.padre, t.ruta().parent_path().string());
  EXPECT_EQ(respuesta.error, "");
  EXPECT_EQ(respuesta.entradas,
            (std::vector<Entrada>{{"A", true, 0}, {"a", false, 1}, {"b", false, 2}}));
}

TEST(ArchivosCarpetas, EnlacesSeSiguenYLosRotosSeOmiten) {
  prueba::CarpetaTemporal t;
  fs::create_directory(t / "destino");
  prueba::escribir_archivo(t / "destino" / "f", "12345");
  ASSERT_EQ(::symlink((t / "destino").c_str(), (t / "atajo").c_str()), 0);
  ASSERT_EQ(::symlink((t / "destino" / "f").c_str(), (t / "enlace-f").c_str()), 0);
  ASSERT_EQ(::symlink((t / "nada").c_str(), (t / "roto").c_str()), 0);
  auto entradas = leer_entradas(t.ruta());
  ASSERT_TRUE(entradas);
  ordenar_entradas(*entradas);
  EXPECT_EQ(*entradas, (std::vector<Entrada>{{"atajo", true, 0}, {"destino", true, 0}, {"enlace-f", false, 5}}));
}

// Case-equal names keep the folder's order; the lower-case mapping is
// Unicode's, compared as UTF-8 bytes.
TEST(ArchivosCarpetas, OrdenarEntradasTabla) {
  struct Caso {
    std::vector<Entrada> entrada;
    std::vector<std::string> esperado;
  };
  const Caso casos[] = {
      {{{"b", false, 0}, {"A", true, 0}, {"a", false, 0}}, {"A", "a", "b"}},
      {{{"Nota", false, 1}, {"nota", false, 2}, {"NOTA", false, 3}}, {"Nota", "nota", "NOTA"}},
      {{{"Zeta", false, 0}, {"alfa", false, 0}, {"Ñu", false, 0}, {"nube", false, 0}}, {"alfa", "nube", "Zeta", "Ñu"}},
      {{{"ÉCOLE", false, 0}, {"école", false, 0}, {"ecole", false, 0}}, {"ecole", "ÉCOLE", "école"}},
      {{{"z", true, 0}, {"Y", false, 0}, {"x", true, 0}}, {"x", "z", "Y"}},
      {{{"ΣΟΦΙΑ", false, 0}, {"σοφια", false, 0}, {"alfa", false, 0}}, {"alfa", "ΣΟΦΙΑ", "σοφια"}},
  };
  for (const auto& caso : casos) {
    auto entradas = caso.entrada;
    ordenar_entradas(entradas);
    EXPECT_EQ(nombres(entradas), caso.esperado);
  }
}

// Many equal keys beyond the insertion-sort size still keep their order.
TEST(ArchivosCarpetas, OrdenEstableEnListasLargas) {
  std::vector<Entrada> entradas;
  for (int i = 0; i < 300; ++i) entradas.push_back({i % 2 ? "X" : "x", false, static_cast<std::uint64_t>(i)});
  ordenar_entradas(entradas);
  for (std::size_t i = 0; i < entradas.size(); ++i) EXPECT_EQ(entradas[i].tamano, i);
}

TEST(ArchivosCarpetas, TopeDe2000TrasOrdenar) {
  prueba::CarpetaTemporal t;
  for (int i = 0; i < 2100; ++i) {
    char nombre[32];
    std::snprintf(nombre, sizeof nombre, "f%04d", 2099 - i);
    prueba::escribir_archivo(t / nombre, "");
  }
  for (int i = 0; i < 400; ++i) fs::create_directory(t / ("z-carpeta" + std::to_string(i)));
  auto respuesta = listar_carpeta(t.ruta().string());
  ASSERT_EQ(respuesta.entradas.size(), 2000u);
  for (int i = 0; i < 400; ++i) EXPECT_TRUE(respuesta.entradas[i].carpeta);
  EXPECT_EQ(respuesta.entradas[400].nombre, "f0000");
  EXPECT_EQ(respuesta.entradas[1999].nombre, "f1599");
}

// Past twice the cap the reading trims as it goes, and still keeps exactly
// what sorting the whole folder would keep.
TEST(ArchivosCarpetas, ElTopeSeAplicaAlLeerSinCambiarLoQueQueda) {
  prueba::CarpetaTemporal t;
  for (int i = 0; i < 4500; ++i) {
    char nombre[32];
    std::snprintf(nombre, sizeof nombre, "f%04d", (i * 7919) % 4500);
    prueba::escribir_archivo(t / nombre, "");
  }
  for (int i = 0; i < 100; ++i) fs::create_directory(t / ("z-carpeta" + std::to_string(i)));
  auto respuesta = listar_carpeta(t.ruta().string());
  ASSERT_EQ(respuesta.entradas.size(), MAX_ENTRADAS_CARPETA);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(respuesta.entradas[i].carpeta);
  EXPECT_EQ(respuesta.entradas[100].nombre, "f0000");
  EXPECT_EQ(respuesta.entradas[1999].nombre, "f1899");
}

TEST(ArchivosCarpetas, CarpetaQueNoExiste) {
  prueba::CarpetaTemporal t;
  std::string ruta = (t / "no-existe").string();
  auto respuesta = listar_carpeta(ruta);
  EXPECT_EQ(respuesta.ruta, ruta);
  EXPECT_EQ(respuesta.padre, t.ruta().string());
  EXPECT_TRUE(respuesta.entradas.empty());
  EXPECT_EQ(respuesta.error, std::string("No se pudo abrir esa carpeta (") + std::strerror(ENOENT) + ").");
}

TEST(ArchivosCarpetas, LoQueNoEsCarpetaNoSeAbreNiBloquea) {
  prueba::CarpetaTemporal t;
  prueba::escribir_archivo(t / "f", "");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  for (const char* nombre : {"f", "fifo"}) {
    auto respuesta = listar_carpeta((t / nombre).string());
    EXPECT_EQ(respuesta.error, std::string("No se pudo abrir esa carpeta (") + std::strerror(ENOTDIR) + ").");
  }
}

TEST(ArchivosCarpetas, RutaVaciaEsLaCarpetaPersonal) {
  prueba::CarpetaTemporal t;
  prueba::escribir_archivo(t / "hola.txt", "");
  {
    HomeTemporal home(t.ruta().c_str());
    auto respuesta = listar_carpeta("");
    EXPECT_EQ(respuesta.ruta, t.ruta().string());
    EXPECT_EQ(nombres(respuesta.entradas), std::vector<std::string>{"hola.txt"});
  }
  {
    HomeTemporal home(nullptr);
    auto respuesta = listar_carpeta("");
    EXPECT_EQ(respuesta.ruta, "/");
    EXPECT_EQ(respuesta.padre, "");
    EXPECT_EQ(respuesta.error, "");
  }
}

TEST(ArchivosCarpetas, NombresNoUtf8SeReemplazan) {
  prueba::CarpetaTemporal t;
  prueba::escribir_archivo(t / "mal\xff.txt", "");
  fs::create_directory(t / "dir\xfe");
  auto respuesta = listar_carpeta((t / "dir\xfe").string());
  EXPECT_TRUE(respuesta.ruta.ends_with("dir\uFFFD"));
  EXPECT_EQ(respuesta.error, "");
  auto arriba = listar_carpeta(t.ruta().string());
  EXPECT_EQ(nombres(arriba.entradas), (std::vector<std::string>{"dir\uFFFD", "mal\uFFFD.txt"}));
}

TEST(ArchivosCarpetas, PadreDeTabla) {
  const std::pair<std::string, std::string> casos[] = {
      {"/", ""}, {"/home", "/"}, {"/home/ana", "/home"}, {"/home/ana/", "/home"},
      {"/home//ana", "/home"}, {"ana", ""}, {"ana/docs", "ana"}, {"//", ""},
  };
  for (const auto& [ruta, padre] : casos) EXPECT_EQ(padre_de(ruta), padre) << ruta;
}

}  // namespace
