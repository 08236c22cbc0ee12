#include <gtest/gtest.h>

#include "visor/cuadros.hpp"
#include "visor/eventos.hpp"

using namespace nucleo;
using namespace std::chrono_literals;

namespace {

struct Pagina {
  std::vector<Bytes> cuadros;
  std::vector<std::string> eventos, fin;
  bool viva = true;
  CanalesPagina canales() {
    return {[this](Bytes b) { return viva && (cuadros.push_back(std::move(b)), true); },
            [this](std::string t) { return viva && (eventos.push_back(std::move(t)), true); },
            [this](std::string t) { return viva && (fin.push_back(std::move(t)), true); }};
  }
};

TEST(EventosVisor, CuadrosConSuTipo) {
  Pagina p;
  auto canales = std::make_shared<CanalesSesion>(p.canales());
  auto aviso = aviso_visor(canales);
  aviso(evento::Cuadro{{0xFF, 0xD8}});
  aviso(evento::Video{false, {7}});
  aviso(evento::Video{true, {8, 9}});
  auto pasar = al_pasar_visor(canales);
  pasar();
  pasar();
  EXPECT_EQ(p.cuadros, (std::vector<Bytes>{{0, 0xFF, 0xD8}, {1, 7}, {2, 8, 9}, {3}}));
}

TEST(EventosVisor, JsonDeCadaEvento) {
  struct Caso {
    EventoVisor evento;
    std::string json;
  };
  const Caso casos[] = {
      {evento::Carpeta{"/x", "/", {}, "No se pudo abrir esa carpeta (Permiso denegado)."},
       R"({"tipo":"carpeta","ruta":"/x","padre":"/","entradas":[],"error":"No se pudo abrir esa carpeta (Permiso denegado)."})"},
      {evento::Carpeta{"/h", "", {{"docs", true, 0}, {"a b.txt", false, 18446744073709551615ull}}, ""},
       R"({"tipo":"carpeta","ruta":"/h","padre":"","entradas":[{"nombre":"docs","carpeta":true,"tamano":0},{"nombre":"a b.txt","carpeta":false,"tamano":18446744073709551615}],"error":""})"},
      {EventoArchivo{3, "f.pdf", false, archivo::Listo{std::filesystem::path("/home/a/Descargas/f.pdf")}},
       R"({"tipo":"archivo","id":3,"nombre":"f.pdf","haciaAlla":false,"estado":"listo","hecho":0,"total":0,"ruta":"/home/a/Descargas/f.pdf","error":null})"},
      {EventoArchivo{4, "g", true, archivo::Listo{}},
       R"({"tipo":"archivo","id":4,"nombre":"g","haciaAlla":true,"estado":"listo","hecho":0,"total":0,"ruta":null,"error":null})"},
      {EventoArchivo{5, "g", true, archivo::Avance{10, 20}},
       R"({"tipo":"archivo","id":5,"nombre":"g","haciaAlla":true,"estado":"avance","hecho":10,"total":20,"ruta":null,"error":null})"},
      {EventoArchivo{6, "g", false, archivo::Fallo{"Se canceló."}},
       R"({"tipo":"archivo","id":6,"nombre":"g","haciaAlla":false,"estado":"fallo","hecho":0,"total":0,"ruta":null,"error":"Se canceló."})"},
      {EventoArchivo{7, "g", false, archivo::Listo{std::filesystem::path("/tmp/\xff.txt")}},
       "{\"tipo\":\"archivo\",\"id\":7,\"nombre\":\"g\",\"haciaAlla\":false,\"estado\":\"listo\",\"hecho\":0,\"total\":0,"
       "\"ruta\":\"/tmp/\xEF\xBF\xBD.txt\",\"error\":null}"},
      {evento::Bloqueo{MotivoBloqueo::Protegida}, R"({"tipo":"bloqueo","motivo":"protegida"})"},
      {evento::Bloqueo{MotivoBloqueo::Ninguno}, R"({"tipo":"bloqueo","motivo":"ninguno"})"},
  };
  for (const auto& c : casos) EXPECT_EQ(escribir_evento_sesion(c.evento), c.json);
  EXPECT_EQ(texto_fin("Se cortó la conexión (\"x\")."), R"("Se cortó la conexión (\"x\").")");
}

TEST(EventosVisor, PaginaQueSoltoSusCanales) {
  Pagina p;
  auto canales = std::make_shared<CanalesSesion>(p.canales());
  p.viva = false;
  auto aviso = aviso_visor(canales);
  aviso(evento::Cuadro{{1}});
  aviso(evento::Bloqueo{MotivoBloqueo::Administrador});
  aviso(evento::Fin{"x"});  // lost, and nothing else happens
  p.viva = true;
  aviso(evento::Fin{"y"});
  EXPECT_EQ(p.fin, std::vector<std::string>{"\"y\""});
}

TEST(ColaCuadros, JpegSoloElMasNuevo) {
  ColaCuadros cola({});
  cola.poner({0, 1});
  cola.poner({3});
  cola.poner({0, 2});
  EXPECT_EQ(cola.tomar(0ms), Bytes({3}));
  EXPECT_EQ(cola.tomar(0ms), Bytes({0, 2}));
  EXPECT_FALSE(cola.tomar(0ms));
}

TEST(ColaCuadros, VideoAtrasadoEsperaLaClave) {
  int pedidos = 0;
  ColaCuadros cola([&] { ++pedidos; }, 3);
  cola.poner({2, 0});
  cola.poner({1, 1});
  cola.poner({1, 2});
  cola.poner({1, 3});  // a fourth unit behind: everything goes, one key frame asked for
  EXPECT_EQ(pedidos, 1);
  EXPECT_EQ(cola.pendientes(), 0u);
  cola.poner({1, 4});
  cola.poner({1, 5});
  EXPECT_EQ(pedidos, 1);
  EXPECT_EQ(cola.pendientes(), 0u) << "deltas without their key unit are useless";
  cola.poner({2, 6});
  cola.poner({1, 7});
  EXPECT_EQ(cola.tomar(0ms), Bytes({2, 6}));
  EXPECT_EQ(cola.tomar(0ms), Bytes({1, 7}));
  cola.cerrar();
  EXPECT_FALSE(cola.poner({1, 8}));
}

}  // namespace
