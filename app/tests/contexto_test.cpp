// The application context: product data, window record, policy, page
// permissions and the embedded files against their sources.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>

#include "contexto/contexto.hpp"
#include "contexto/pagina.hpp"

namespace {

using app::Contexto;

std::string leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::string texto(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

std::string base64_sha256(const std::string& datos) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), d);
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, d, sizeof d);
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

const Contexto& contexto() {
  static const Contexto c = *app::crear_contexto();
  return c;
}

TEST(Contexto, DatosDelProductoYVentana) {
  const auto& c = contexto();
  EXPECT_EQ(c.producto.nombre, "Brelm Vurno");
  EXPECT_EQ(c.producto.version, "0.15.0");
  EXPECT_EQ(c.producto.identificador, "com.brelmit.vurno");
  ASSERT_EQ(c.ventanas.size(), 1u);
  const auto& v = c.ventanas[0];
  EXPECT_EQ(v.etiqueta, "main");
  EXPECT_EQ(v.pagina, "index.html");
  EXPECT_EQ(v.titulo, "Brelm Vurno");
  EXPECT_EQ(std::make_pair(v.ancho, v.alto), std::make_pair(1000, 700));
  EXPECT_EQ(std::make_pair(v.ancho_minimo, v.alto_minimo), std::make_pair(760, 560));
  EXPECT_TRUE(v.maximizada);
  EXPECT_FALSE(v.creada_al_inicio);
  EXPECT_TRUE(v.soltar_archivos);
  EXPECT_FALSE(v.pantalla_completa);
  EXPECT_EQ(v.fondo.r, 0x0b);
  EXPECT_EQ(v.fondo.g, 0x16);
  EXPECT_EQ(v.fondo.b, 0x18);
  EXPECT_EQ(v.fondo.a, 0xff);
}

TEST(Contexto, PoliticaEnSuOrdenYHuellaDelGuion) {
  const auto& c = contexto();
  EXPECT_EQ(c.politica,
            "default-src 'self'; connect-src vurno://app/canal/; img-src 'self' blob: data:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:");
  auto guion = c.recursos->buscar(app::RUTA_GUION);
  ASSERT_TRUE(guion);
  std::string huella = "'sha256-" + base64_sha256(texto(*guion)) + "'";
  EXPECT_EQ(huella.size(), 53u);
  ASSERT_EQ(c.huella_guion, std::vector<std::string>{huella});
  EXPECT_EQ(app::politica_de(c, "/index.html"), c.politica + "; script-src " + huella);
  // Other files carry the policy without the script hash; the page has no
  // inline script.
  EXPECT_EQ(app::politica_de(c, "/favicon.svg"), c.politica);
  EXPECT_EQ(c.huellas_en_linea.at("/index.html"), std::vector<std::string>{});
}

TEST(Contexto, PermisosDeLaPagina) {
  const auto& p = contexto().permisos;
  for (const char* op : {"version", "nombre", "esPantallaCompleta", "minimizar", "ponerPantallaCompleta",
                         "empezarArrastre"}) {
    EXPECT_TRUE(p.permite("main", op)) << op;
    EXPECT_FALSE(p.permite("otra", op)) << op;
  }
  for (const char* op : {"cerrar", "ponerTamano", "leerArchivo", "Minimizar", ""}) EXPECT_FALSE(p.permite("main", op));
}

TEST(Recursos, SoloRutasExactas) {
  const auto& r = *contexto().recursos;
  for (const char* ruta : {"/index.html", "/favicon.svg", app::RUTA_GUION, app::RUTA_HOJA})
    EXPECT_TRUE(r.buscar(ruta)) << ruta;
  for (const char* ruta : {"/index.htm", "/Index.html", "index.html", "/index.html/", "//index.html", "/", "",
                           "/assets", "/assets/", "/js/puente.js", "/estilo.css", "/index.html?x", "/./index.html"})
    EXPECT_FALSE(r.buscar(ruta)) << ruta;
}

TEST(Recursos, NombresConstruidos) {
  // "/assets/index-" + 8 URL-safe Base64 characters + the extension.
  auto forma = [](std::string r, const std::string& ext) {
    const std::string inicio = "/assets/index-";
    if (r.size() != inicio.size() + 8 + ext.size() || r.rfind(inicio, 0) != 0 || !r.ends_with(ext)) return false;
    return r.substr(inicio.size(), 8).find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
  };
  EXPECT_TRUE(forma(app::RUTA_GUION, ".js"));
  EXPECT_TRUE(forma(app::RUTA_HOJA, ".css"));
  const auto& rutas = contexto().recursos->rutas();
  EXPECT_TRUE(std::is_sorted(rutas.begin(), rutas.end()));
}

TEST(Recursos, IgualesASusFuentes) {
  const auto& r = *contexto().recursos;
  const std::string ui = VURNO_FUENTES_UI;
  EXPECT_EQ(texto(*r.buscar("/favicon.svg")), leer(ui + "/favicon.svg"));
  EXPECT_EQ(texto(*r.buscar(app::RUTA_HOJA)), leer(ui + "/estilo.css"));
  // The page: its source with the two built names (and the bundle's
  // integrity) in place of the placeholders.
  std::string pagina = leer(ui + "/index.html");
  std::string huella = contexto().huella_guion[0];
  pagina.replace(pagina.find("src=\"/assets/index.js\""), 22,
                 "src=\"" + std::string(app::RUTA_GUION) + "\" integrity=\"" + huella.substr(1, huella.size() - 2) +
                     "\"");
  pagina.replace(pagina.find("href=\"/assets/index.css\""), 24, "href=\"" + std::string(app::RUTA_HOJA) + "\"");
  EXPECT_EQ(texto(*r.buscar("/index.html")), pagina);
  // The bundle: every module's lines but its imports, `export` dropped.
  std::string guion = texto(*r.buscar(app::RUTA_GUION));
  EXPECT_EQ(guion.find("import {"), std::string::npos);
  EXPECT_EQ(guion.find("export "), std::string::npos);
  EXPECT_NE(guion.find("function invocar(nombre, argumentos = {})"), std::string::npos);
  EXPECT_NE(guion.find("async function iniciar()"), std::string::npos);
  EXPECT_LT(guion.find("// puente.js"), guion.find("// principal.js"));
  EXPECT_NE(guion.find("const servidorPorOmision = '" SERVIDOR_POR_OMISION_ESPERADO "';"), std::string::npos);
}

TEST(Recursos, IconoDeNuestroSvg) {
  const auto& i = contexto().iconos;
  EXPECT_EQ(texto(i.svg), leer(std::string(VURNO_FUENTES_UI) + "/favicon.svg"));
  EXPECT_EQ(i.tamanos.front(), 32);
}

}  // namespace
