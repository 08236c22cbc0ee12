#include "archivos/nombres.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "archivos/textos.hpp"
#include "texto/espacios.hpp"
#include "texto/utf8.hpp"

namespace nucleo {

namespace {

bool es_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Embeddings, overrides and isolates reorder what is shown: with them
// "foto<U+202E>gpj.desktop" reads as a picture's name.
bool es_bidireccional(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool es_prohibido(char32_t c) {
  return c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'|' || c == U'?' || c == U'*';
}

std::size_t bytes_utf8(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::size_t bytes_utf8(std::u32string_view texto) {
  std::size_t total = 0;
  for (char32_t c : texto) total += bytes_utf8(c);
  return total;
}

// The longest start of `texto` within `presupuesto` bytes, whole characters only.
std::u32string_view cortar_bytes(std::u32string_view texto, std::size_t presupuesto) {
  std::size_t usados = 0, k = 0;
  while (k < texto.size() && usados + bytes_utf8(texto[k]) <= presupuesto) usados += bytes_utf8(texto[k++]);
  return texto.substr(0, k);
}

// What a cut keeps at the end: the part from the last "." when it is short
// (a name that is all extension has none).
std::u32string_view extension_corta(std::u32string_view nombre) {
  std::size_t punto = nombre.rfind(U'.');
  if (punto == std::u32string_view::npos || punto == 0) return {};
  std::u32string_view extension = nombre.substr(punto);
  return bytes_utf8(extension) <= MAX_BYTES_EXTENSION ? extension : std::u32string_view();
}

// A name over the character cap keeps its start and its short extension, so
// what it is stays what it shows.
std::u32string ajustar_caracteres(std::u32string nombre) {
  if (nombre.size() <= MAX_CARACTERES_NOMBRE) return nombre;
  std::u32string_view extension = extension_corta(nombre);
  std::u32string salida = nombre.substr(0, MAX_CARACTERES_NOMBRE - extension.size());
  salida.append(extension);
  return salida;
}

// Keeps a short extension when a long multi-byte name must be cut.
std::u32string ajustar_bytes(std::u32string nombre) {
  if (bytes_utf8(nombre) <= MAX_BYTES_NOMBRE) return nombre;
  std::u32string_view extension = extension_corta(nombre);
  std::u32string_view raiz = std::u32string_view(nombre).substr(0, nombre.size() - extension.size());
  std::u32string salida(cortar_bytes(raiz, MAX_BYTES_NOMBRE - bytes_utf8(extension)));
  salida.append(extension);
  return salida;
}

bool existe(const std::filesystem::path& ruta, std::error_code& error) {
  struct stat datos;
  if (::lstat(ruta.c_str(), &datos) == 0) return true;
  if (errno != ENOENT) error = std::error_code(errno, std::system_category());
  return false;
}

}  // namespace

std::string limpiar_nombre(std::string_view anunciado) {
  std::u32string texto = decodificar_utf8(anunciado);

  std::size_t barra = texto.find_last_of(U"/\\");
  if (barra != std::u32string::npos) texto.erase(0, barra + 1);

  for (char32_t& c : texto)
    if (es_control(c) || es_bidireccional(c) || es_prohibido(c)) c = U'_';

  std::size_t inicio = 0, fin = texto.size();
  while (inicio < fin && es_espacio(texto[inicio])) ++inicio;
  while (fin > inicio && es_espacio(texto[fin - 1])) --fin;
  while (inicio < fin && texto[inicio] == U'.') ++inicio;
  while (fin > inicio && (texto[fin - 1] == U'.' || texto[fin - 1] == U' ')) --fin;
  texto = texto.substr(inicio, fin - inicio);

  if (texto.empty()) return std::string(textos::NOMBRE_POR_DEFECTO);
  texto = ajustar_bytes(ajustar_caracteres(std::move(texto)));
  // A cut can leave a "." or a space at the end again.
  while (!texto.empty() && (texto.back() == U'.' || es_espacio(texto.back()))) texto.pop_back();
  if (texto.empty()) return std::string(textos::NOMBRE_POR_DEFECTO);
  return codificar_utf8(texto);
}

std::string nombre_de_ruta(std::string_view ruta) {
  // The last component that names something: trailing "/" and "." are not names.
  std::string_view resto = ruta;
  while (!resto.empty()) {
    while (!resto.empty() && resto.back() == '/') resto.remove_suffix(1);
    std::size_t barra = resto.rfind('/');
    std::string_view ultimo = barra == std::string_view::npos ? resto : resto.substr(barra + 1);
    if (ultimo == ".") {
      resto.remove_suffix(1);
      continue;
    }
    if (ultimo.empty() || ultimo == "..") break;
    return utf8_con_reemplazos(ultimo);
  }
  return std::string(textos::NOMBRE_POR_DEFECTO);
}

std::string nombre_numerado(std::string_view nombre, std::uint64_t n) {
  std::size_t punto = nombre.rfind('.');
  std::string_view raiz = punto == std::string_view::npos ? nombre : nombre.substr(0, punto);
  std::string_view extension = punto == std::string_view::npos ? std::string_view() : nombre.substr(punto);
  return textos::rellenar(textos::NOMBRE_NUMERADO, {raiz, std::to_string(n), extension});
}

std::filesystem::path con_sufijo_parcial(const std::filesystem::path& ruta) {
  std::filesystem::path parcial = ruta;
  parcial += std::string(textos::SUFIJO_PARCIAL);
  return parcial;
}

ResultadoES<std::filesystem::path> nombre_libre(const std::filesystem::path& carpeta, std::string_view nombre) {
  for (std::uint64_t n = 1; n <= MAX_NUMERO_NOMBRE; ++n) {
    std::filesystem::path candidato = carpeta / (n == 1 ? std::string(nombre) : nombre_numerado(nombre, n));
    std::error_code error;
    bool tomado = existe(candidato, error) || existe(con_sufijo_parcial(candidato), error);
    if (error) return tl::unexpected(error);
    if (!tomado) return candidato;
  }
  // A folder full of one name (a peer sending it over and over) must not
  // hold the session in a search without end.
  return tl::unexpected(std::error_code(EEXIST, std::system_category()));
}

}  // namespace nucleo
