#include "archivos/carpetas.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "sistema/descriptor.hpp"
#include "archivos/textos.hpp"
#include "texto/utf8.hpp"

namespace nucleo {

namespace {

struct CerrarDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct CerrarMapa {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// The root locale's mapping, so the order is the same on every machine.
std::string minusculas(const UCaseMap* mapa, const std::string& texto) {
  if (!mapa) return texto;
  UErrorCode error = U_ZERO_ERROR;
  std::string salida(texto.size() + 8, '\0');
  for (int intento = 0; intento < 2; ++intento) {
    error = U_ZERO_ERROR;
    int32_t largo = ucasemap_utf8ToLower(mapa, salida.data(), static_cast<int32_t>(salida.size()),
                                         texto.data(), static_cast<int32_t>(texto.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      salida.assign(static_cast<std::size_t>(largo), '\0');
      continue;
    }
    if (U_FAILURE(error)) return texto;
    salida.resize(static_cast<std::size_t>(largo));
    return salida;
  }
  return texto;
}

std::string carpeta_personal() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::string(home) : std::string("/");
}

}  // namespace

std::optional<Entrada> entrada_de_directorio(int carpeta, const dirent& entrada) {
  std::string nombre = utf8_con_reemplazos(entrada.d_name);
  if (nombre.empty() || nombre.front() == '.') return std::nullopt;
  struct stat datos;
  if (::fstatat(carpeta, entrada.d_name, &datos, 0) != 0) return std::nullopt;
  bool es_carpeta = S_ISDIR(datos.st_mode);
  return Entrada{std::move(nombre), es_carpeta, es_carpeta ? 0 : static_cast<std::uint64_t>(datos.st_size)};
}

tl::expected<std::vector<Entrada>, std::string> leer_entradas(const std::filesystem::path& carpeta) {
  // O_NONBLOCK: a FIFO named as a folder must fail, not wait for a writer.
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(textos::de_errno(errno));
  std::unique_ptr<DIR, CerrarDir> dir(::fdopendir(fd));
  if (!dir) {
    int e = errno;
    ::close(fd);
    return tl::unexpected(textos::de_errno(e));
  }
  std::vector<Entrada> entradas;
  std::size_t leidas = 0;
  while (leidas < MAX_LEIDAS_CARPETA) {
    errno = 0;
    dirent* entrada = ::readdir(dir.get());
    if (!entrada) break;  // an error mid-way keeps what was read
    ++leidas;
    if (auto leida = entrada_de_directorio(::dirfd(dir.get()), *entrada)) entradas.push_back(std::move(*leida));
    // The cap while reading: a stable sort keeps what sorting everything
    // would keep first, so only twice the cap is ever held.
    if (entradas.size() >= 2 * MAX_ENTRADAS_CARPETA) {
      ordenar_entradas(entradas);
      entradas.resize(MAX_ENTRADAS_CARPETA);
    }
  }
  ordenar_entradas(entradas);
  if (entradas.size() > MAX_ENTRADAS_CARPETA) entradas.resize(MAX_ENTRADAS_CARPETA);
  return entradas;
}

void ordenar_entradas(std::vector<Entrada>& entradas) {
  struct Clave {
    bool carpeta;
    std::string nombre;
    std::size_t indice;
  };
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CerrarMapa> mapa(ucasemap_open("", 0, &error));
  if (U_FAILURE(error)) mapa.reset();
  std::vector<Clave> claves;
  claves.reserve(entradas.size());
  for (std::size_t i = 0; i < entradas.size(); ++i)
    claves.push_back({entradas[i].carpeta, minusculas(mapa.get(), entradas[i].nombre), i});
  std::stable_sort(claves.begin(), claves.end(), [](const Clave& a, const Clave& b) {
    if (a.carpeta != b.carpeta) return a.carpeta;
    return a.nombre < b.nombre;  // char_traits<char> compares as unsigned bytes
  });
  std::vector<Entrada> ordenadas;
  ordenadas.reserve(entradas.size());
  for (const Clave& clave : claves) ordenadas.push_back(std::move(entradas[clave.indice]));
  entradas = std::move(ordenadas);
}

std::string padre_de(std::string_view ruta) {
  while (ruta.size() > 1 && ruta.back() == '/') ruta.remove_suffix(1);
  std::size_t barra = ruta.rfind('/');
  if (ruta == "/" || barra == std::string_view::npos) return {};
  std::string_view padre = ruta.substr(0, barra);
  while (padre.size() > 1 && padre.back() == '/') padre.remove_suffix(1);
  if (padre.empty()) return "/";
  return utf8_con_reemplazos(padre);
}

msg::Carpeta carpeta_fallida(const std::string& ruta, const std::string& motivo) {
  std::string usada = ruta.empty() ? carpeta_personal() : ruta;
  msg::Carpeta respuesta;
  respuesta.ruta = utf8_con_reemplazos(usada);
  respuesta.padre = padre_de(usada);
  respuesta.error = textos::rellenar(textos::NO_SE_PUDO_ABRIR_CARPETA, {motivo});
  return respuesta;
}

msg::Carpeta listar_carpeta(const std::string& ruta) {
  std::string usada = ruta.empty() ? carpeta_personal() : ruta;
  msg::Carpeta respuesta;
  respuesta.ruta = utf8_con_reemplazos(usada);
  respuesta.padre = padre_de(usada);
  auto entradas = leer_entradas(usada);
  if (!entradas) return carpeta_fallida(ruta, entradas.error());
  respuesta.entradas = std::move(*entradas);
  return respuesta;
}

}  // namespace nucleo
