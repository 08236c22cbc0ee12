// The host's answer to a folder request, on a scratch tree: the requested
// path is taken inside it (HOME is its root for the empty path), and the
// reply must be one message the writer can send and the viewer decode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "archivos/carpetas.hpp"
#include "fuzz/objetivo.hpp"
#include "protocolo/codec.hpp"

using namespace nucleo;
using prueba::fuzz::exigir;

namespace {

void archivo(const std::filesystem::path& ruta, std::size_t largo) {
  std::ofstream(ruta, std::ios::binary) << std::string(largo, 'x');
}

const std::string& raiz() {
  static const std::string r = [] {
    namespace fs = std::filesystem;
    fs::path c = prueba::fuzz::carpeta_de_trabajo() / "carpeta";
    fs::create_directories(c / "Documentos" / "fotos");
    fs::create_directories(c / "bajadas");
    archivo(c / "b.txt", 3);
    archivo(c / "a.txt", 10);
    archivo(c / "A.txt", 1);
    archivo(c / ".oculto", 1);
    archivo(c / "\xff\xfe raro", 2);  // not UTF-8
    archivo(c / "Documentos" / "nota.md", 5);
    for (int i = 0; i < 30; ++i) archivo(c / "bajadas" / ("f" + std::to_string(i)), i);
    fs::create_symlink("Documentos", c / "enlace");
    fs::create_symlink("no-existe", c / "roto");
    fs::create_symlink("bucle", c / "bucle");
    ::mkfifo((c / "tuberia").c_str(), 0600);
    fs::create_directories(c / "cerrada");
    fs::permissions(c / "cerrada", fs::perms::none);
    ::setenv("HOME", c.c_str(), 1);
    return c.string();
  }();
  return r;
}

bool sale_del_arbol(std::string_view ruta) {
  std::size_t i = 0;
  while (i <= ruta.size()) {
    std::size_t barra = ruta.find('/', i);
    if (barra == std::string_view::npos) barra = ruta.size();
    if (ruta.substr(i, barra - i) == "..") return true;
    i = barra + 1;
  }
  return false;
}

bool texto_valido(const std::string& t) {
  return t.size() <= MAX_CAMPO && es_utf8({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
}

}  // namespace

VURNO_FUZZ(carpeta, 4096) {
  // The path arrives as the text field of a PedirCarpeta.
  if (!es_utf8({datos, n})) return;
  std::string_view pedida = prueba::fuzz::como_texto(datos, n);
  if (sale_del_arbol(pedida)) return;
  const std::string& arbol = raiz();
  std::string ruta = pedida.empty() ? std::string() : arbol + "/" + std::string(pedida);

  msg::Carpeta respuesta = listar_carpeta(ruta);
  exigir(texto_valido(respuesta.ruta) && texto_valido(respuesta.padre) && texto_valido(respuesta.error));
  exigir(respuesta.entradas.size() <= MAX_ENTRADAS_CARPETA);
  exigir(respuesta.error.empty() || respuesta.entradas.empty());
  bool antes_carpeta = true;
  for (const auto& e : respuesta.entradas) {
    exigir(texto_valido(e.nombre) && !e.nombre.empty() && e.nombre.front() != '.');
    exigir(!e.carpeta || e.tamano == 0);
    exigir(antes_carpeta || !e.carpeta);  // folders first
    antes_carpeta = e.carpeta;
  }
  auto cuerpo = codificar_mensaje(respuesta);
  exigir(cuerpo.has_value());
  auto leida = decodificar_mensaje(std::move(*cuerpo));
  exigir(leida.has_value() && *leida == Mensaje(respuesta));
}
