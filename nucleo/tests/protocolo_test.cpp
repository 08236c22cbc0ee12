#include <gtest/gtest.h>

#include "protocolo/codec.hpp"
#include "protocolo/depurar.hpp"

using namespace nucleo;

namespace {

Bytes hex(std::string_view h) {
  Bytes b;
  std::string limpio;
  for (char c : h)
    if (c != ' ') limpio += c;
  for (std::size_t i = 0; i + 1 < limpio.size(); i += 2) b.push_back(std::stoi(limpio.substr(i, 2), nullptr, 16));
  return b;
}

std::vector<Mensaje> uno_de_cada() {
  return {
      msg::Apreton{4, Bytes(33, 0x41)},
      msg::Hola{"pc de Ana ñ", 3, 3, 11},
      msg::Bienvenida{"servidor", 1920, 1080, CODEC_H264, 15},
      msg::Rechazo{"Código incorrecto."},
      msg::Cuadro{Bytes{0xFF, 0xD8, 0, 1, 2}},
      msg::Video{true, Bytes{0, 0, 0, 1, 0x65}},
      msg::PedirClave{},
      msg::Listo{},
      msg::Raton{0.5f, 0.25f},
      msg::Boton{BotonRaton::Derecho, true},
      msg::Rueda{-3, 120},
      msg::Tecla{"KeyA", true},
      msg::Adios{},
      msg::Archivo{7, "informe.pdf", 0x1'0000'0001ull},
      msg::Trozo{7, Bytes(1000, 0x5A)},
      msg::TrozoListo{7},
      msg::ArchivoFin{7, "No se pudo abrir (x)."},
      msg::PedirCarpeta{""},
      msg::Carpeta{"/home/ana", "/home", {{"docs", true, 0}, {"a.txt", false, 12}}, ""},
      msg::PedirArchivo{9, "/home/ana/a.txt"},
      msg::Bloqueo{MotivoBloqueo::Protegida},
      msg::CtrlAltSupr{},
      msg::Portapapeles{"hola\nmundo ✓"},
  };
}

TEST(Protocolo, CadaTipoIdaYVuelta) {
  auto todos = uno_de_cada();
  ASSERT_EQ(todos.size(), std::variant_size_v<Mensaje>);
  for (std::size_t i = 0; i < todos.size(); ++i) {
    EXPECT_EQ(todos[i].index(), i) << "orden de declaración";
    auto cuerpo = codificar_mensaje(todos[i]);
    ASSERT_TRUE(cuerpo) << depurar_mensaje(todos[i]);
    EXPECT_EQ((*cuerpo)[0], etiqueta_de(todos[i]));
    auto vuelta = decodificar_mensaje(*cuerpo);
    ASSERT_TRUE(vuelta) << depurar_mensaje(todos[i]) << ": " << vuelta.error().texto;
    EXPECT_EQ(*vuelta, todos[i]) << depurar_mensaje(todos[i]);
  }
}

TEST(Protocolo, CuerposConocidos) {
  struct Caso {
    Mensaje mensaje;
    std::string cuerpo;
  };
  const Caso casos[] = {
      {msg::Raton{0.5f, 0.25f}, "05 3F000000 3E800000"},
      {msg::Hola{"pc", 3, 3, 11}, "01 0002 7063 03 03 0B"},
      {msg::Boton{BotonRaton::Medio, true}, "06 01 01"},
      {msg::Rueda{-1, 2}, "07 FFFF 0002"},
      {msg::Video{false, {}}, "0C 00"},
      {msg::Carpeta{"a", "", {{"b", true, 5}}, "e"}, "13 0001 61 0000 0001 65 0001 0001 62 01 0000000000000005"},
      {msg::Bloqueo{MotivoBloqueo::Administrador}, "15 01"},
  };
  for (const auto& c : casos) {
    auto cuerpo = codificar_mensaje(c.mensaje);
    ASSERT_TRUE(cuerpo);
    EXPECT_EQ(*cuerpo, hex(c.cuerpo)) << depurar_mensaje(c.mensaje);
  }
}

TEST(Protocolo, DecodificadorTolerayRechaza) {
  struct Caso {
    std::string cuerpo;
    std::optional<Mensaje> valor;
    std::string error;
  };
  const Caso casos[] = {
      {"", {}, "mensaje vacío"},
      {"00", {}, "tipo desconocido: 0"},
      {"18", {}, "tipo desconocido: 24"},
      {"01 0002 7063 03", msg::Hola{"pc", 3, 0, 0}, ""},
      {"01 0002 7063 03 01", msg::Hola{"pc", 3, 1, 0}, ""},
      {"01 0002 7063", {}, "mensaje cortado"},
      {"01 0005 7063 03", {}, "mensaje cortado"},
      {"01 0002 C328 03", {}, "texto que no es UTF-8"},
      {"01 0002 C0AF 03", {}, "texto que no es UTF-8"},  // overlong '/'
      {"02 0000 00000010 00000020 01", msg::Bienvenida{"", 16, 32, 1, 0}, ""},
      {"06 03", {}, "botón desconocido: 3"},
      {"06 02 07", msg::Boton{BotonRaton::Derecho, true}, ""},
      {"06 02", {}, "mensaje cortado"},
      {"15 07", msg::Bloqueo{MotivoBloqueo::Ninguno}, ""},
      {"0C", {}, "mensaje cortado"},
      {"0C 05", msg::Video{true, {}}, ""},
      {"09 01 02 03", msg::Adios{}, ""},
      {"10 00000007 AABB", msg::TrozoListo{7}, ""},
      {"13 0000 0000 0000 0000", msg::Carpeta{}, ""},
      {"13 0000 0000 0000 0002 0001 62 01 0000000000000005", {}, "mensaje cortado"},
      {"13 0000 0000 0000 FFFF", {}, "mensaje cortado"},
      {"17 E298", {}, "texto que no es UTF-8"},
      {"17", msg::Portapapeles{""}, ""},
      {"0A 0003 0000", msg::Apreton{3, {}}, ""},
  };
  for (const auto& c : casos) {
    auto r = decodificar_mensaje(hex(c.cuerpo));
    if (c.valor) {
      ASSERT_TRUE(r) << c.cuerpo << ": " << r.error().texto;
      EXPECT_EQ(*r, *c.valor) << c.cuerpo;
    } else {
      ASSERT_FALSE(r) << c.cuerpo;
      EXPECT_EQ(r.error(), ErrorNucleo::protocolo(c.error)) << c.cuerpo;
    }
  }
}

TEST(Protocolo, LimitesDelCodificador) {
  auto largo = codificar_mensaje(msg::Tecla{std::string(65536, 'a'), true});
  ASSERT_FALSE(largo);
  EXPECT_EQ(largo.error().texto, "más de 64 KB en un campo del protocolo");
  EXPECT_TRUE(codificar_mensaje(msg::Tecla{std::string(65535, 'a'), true}));

  msg::Carpeta c;
  c.entradas.resize(65536);
  auto muchas = codificar_mensaje(c);
  ASSERT_FALSE(muchas);
  EXPECT_EQ(muchas.error().texto, "más de 65535 entradas en una carpeta");

  // Payload kinds have no 16-bit limit.
  EXPECT_TRUE(codificar_mensaje(msg::Cuadro{Bytes(70000, 1)}));
}

TEST(Protocolo, TextoDeDepuracion) {
  struct Caso {
    Mensaje mensaje;
    std::string texto;
  };
  const Caso casos[] = {
      {msg::Hola{"pc", 3, 3, 11}, R"(Hola { nombre: "pc", codecs: 3, sistema: 3, capacidades: 11 })"},
      {msg::Adios{}, "Adios"},
      {msg::Listo{}, "Listo"},
      {msg::Raton{0.5f, 1.0f}, "Raton { x: 0.5, y: 1.0 }"},
      {msg::Raton{0.1f, 0.0f}, "Raton { x: 0.1, y: 0.0 }"},
      {msg::Boton{BotonRaton::Izquierdo, false}, "Boton { boton: Izquierdo, presionado: false }"},
      {msg::Video{true, {1, 2}}, "Video { clave: true, datos: [1, 2] }"},
      {msg::Rechazo{"di \"no\"\n\\"}, R"(Rechazo { motivo: "di \"no\"\n\\" })"},
      {msg::Bloqueo{MotivoBloqueo::Administrador}, "Bloqueo { motivo: Administrador }"},
      {msg::Carpeta{"/r", "/", {{"x", true, 0}}, ""},
       R"(Carpeta { ruta: "/r", padre: "/", entradas: [Entrada { nombre: "x", carpeta: true, tamano: 0 }], error: "" })"},
  };
  for (const auto& c : casos) EXPECT_EQ(depurar_mensaje(c.mensaje), c.texto);
}

TEST(Protocolo, DepuracionCortaLimitaLasCargas) {
  auto cuadro = depurar_mensaje_corto(msg::Cuadro{Bytes(1000, 7)});
  EXPECT_EQ(std::count(cuadro.begin(), cuadro.end(), '7'), 64);
  EXPECT_NE(cuadro.find("…]"), std::string::npos);
  EXPECT_EQ(depurar_mensaje(msg::Cuadro{Bytes(1000, 7)}).size(), std::string("Cuadro { jpeg: [] }").size() + 1000 + 999 * 2);

  // Cut on a character boundary: 63 ASCII bytes then a 2-byte letter.
  auto texto = depurar_mensaje_corto(msg::Rechazo{std::string(63, 'a') + "ñññ"});
  EXPECT_EQ(texto, "Rechazo { motivo: \"" + std::string(63, 'a') + "…\" }");
  EXPECT_EQ(depurar_mensaje_corto(msg::Hola{"pc", 3, 3, 11}), depurar_mensaje(msg::Hola{"pc", 3, 3, 11}));
}

TEST(ErrorNucleoTexto, MostrarYDepurar) {
  EXPECT_EQ(mostrar_error_nucleo(ErrorNucleo::protocolo("x")), "mensaje inválido: x");
  EXPECT_EQ(mostrar_error_nucleo(ErrorNucleo::llave_distinta()), "el mensaje no se pudo abrir con la llave de la sesión");
  EXPECT_EQ(mostrar_error_nucleo(ErrorNucleo::captura("y")), "no se pudo capturar la pantalla: y");
  EXPECT_EQ(mostrar_error_nucleo(ErrorNucleo::codificacion("y")), "no se pudo comprimir la pantalla: y");
  EXPECT_EQ(mostrar_error_nucleo(ErrorNucleo::control("y")), "no se pudo controlar este equipo: y");
  EXPECT_EQ(mostrar_error_nucleo(error_version_distinta()),
            "Los dos equipos tienen versiones distintas de Brelm Vurno: actualízalos.");
  EXPECT_EQ(mostrar_error_nucleo(ErrorNucleo::de_red(ECONNRESET)).rfind("error de red: ", 0), 0u);
  EXPECT_EQ(ErrorNucleo::de_red(EAGAIN).red, TipoRed::TiempoAgotado);
  EXPECT_EQ(depurar_error_nucleo(ErrorNucleo::protocolo("a\"b")), R"(Protocolo("a\"b"))");
  EXPECT_EQ(depurar_error_nucleo(ErrorNucleo::llave_distinta()), "LlaveDistinta");
}

}  // namespace
