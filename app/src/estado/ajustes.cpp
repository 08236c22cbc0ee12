#include "estado/ajustes.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

#include "sistema/borrar.hpp"
#include "texto/utf8.hpp"
#include "texto/hex.hpp"
#include "lib/id_equipo.hpp"

namespace app {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using JsonOrdenado = nlohmann::ordered_json;

namespace {

// ---------------------------------------------------------------- reading

// The object a value stands for, so repeated fields can be told apart from
// repeated keys nobody reads.
enum class Registro { Ninguno, Ajustes, Cuenta, Empresa };

bool es_campo(Registro r, const std::string& clave) {
  switch (r) {
    case Registro::Ajustes:
      return clave == "identidad" || clave == "servidor" || clave == "cuenta" || clave == "desatendido" ||
             clave == "empresa";
    case Registro::Cuenta: return clave == "correo" || clave == "fundador";
    case Registro::Empresa: return clave == "nombre" || clave == "grupo";
    case Registro::Ninguno: break;
  }
  return false;
}

// A pass over the text that finds a field given twice, which the tree
// reader would silently take the last of.
class BuscaRepetidos : public nlohmann::json_sax<Json> {
 public:
  bool repetido = false;

  bool null() override { return valor(); }
  bool boolean(bool) override { return valor(); }
  bool number_integer(number_integer_t) override { return valor(); }
  bool number_unsigned(number_unsigned_t) override { return valor(); }
  bool number_float(number_float_t, const string_t&) override { return valor(); }
  bool string(string_t&) override { return valor(); }
  bool binary(binary_t&) override { return valor(); }
  bool start_object(std::size_t) override { return abrir(true); }
  bool end_object() override { return cerrar(); }
  bool start_array(std::size_t) override { return abrir(false); }
  bool end_array() override { return cerrar(); }
  bool key(string_t& clave) override {
    Nivel& n = niveles_.back();
    n.clave = clave;
    if (es_campo(n.registro, clave) && !n.claves.insert(clave).second) repetido = true;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Nivel {
    bool objeto = false;
    Registro registro = Registro::Ninguno;
    std::set<std::string> claves;
    std::string clave;   // objects: the last key
    std::size_t indice = 0;  // arrays: values seen so far
  };
  std::vector<Nivel> niveles_;

  // The record a value at this place stands for; counts array positions.
  Registro registro_del_valor() {
    if (niveles_.empty()) return Registro::Ajustes;
    Nivel& padre = niveles_.back();
    Registro r = Registro::Ninguno;
    if (niveles_.size() == 1) {
      if (padre.objeto) {
        if (padre.clave == "cuenta") r = Registro::Cuenta;
        if (padre.clave == "empresa") r = Registro::Empresa;
      } else {
        if (padre.indice == 2) r = Registro::Cuenta;
        if (padre.indice == 4) r = Registro::Empresa;
      }
    }
    if (!padre.objeto) ++padre.indice;
    return r;
  }
  bool valor() {
    registro_del_valor();
    return true;
  }
  bool abrir(bool objeto) {
    Nivel n;
    n.objeto = objeto;
    n.registro = registro_del_valor();
    niveles_.push_back(std::move(n));
    return true;
  }
  bool cerrar() {
    niveles_.pop_back();
    return true;
  }
};

bool leer_cuenta(const Json& v, std::optional<Cuenta>& fuera) {
  if (v.is_null()) {
    fuera.reset();
    return true;
  }
  const Json *correo = nullptr, *fundador = nullptr;
  if (v.is_object()) {
    if (auto i = v.find("correo"); i != v.end()) correo = &*i;
    if (auto i = v.find("fundador"); i != v.end()) fundador = &*i;
  } else if (v.is_array() && v.size() == 2) {
    correo = &v[0];
    fundador = &v[1];
  }
  if (!correo || !fundador || !correo->is_string() || !fundador->is_boolean()) return false;
  fuera = Cuenta{correo->get<std::string>(), fundador->get<bool>()};
  return true;
}

bool leer_empresa(const Json& v, std::optional<Empresa>& fuera) {
  if (v.is_null()) {
    fuera.reset();
    return true;
  }
  const Json *nombre = nullptr, *grupo = nullptr;
  const Json nulo;
  if (v.is_object()) {
    if (auto i = v.find("nombre"); i != v.end()) nombre = &*i;
    grupo = &nulo;
    if (auto i = v.find("grupo"); i != v.end()) grupo = &*i;
  } else if (v.is_array() && v.size() == 2) {
    nombre = &v[0];
    grupo = &v[1];
  }
  if (!nombre || !grupo || !nombre->is_string() || !(grupo->is_null() || grupo->is_string())) return false;
  fuera = Empresa{nombre->get<std::string>(),
                  grupo->is_string() ? std::optional<std::string>(grupo->get<std::string>()) : std::nullopt};
  return true;
}

// The five values in either form, before the identity text is read.
bool leer_valores(const Json& raiz, Ajustes& a) {
  static const Json nulo;
  const Json *identidad = nullptr, *servidor = nullptr, *cuenta = &nulo, *desatendido = nullptr,
             *empresa = &nulo;
  if (raiz.is_object()) {
    auto campo = [&raiz](const char* clave) -> const Json* {
      auto i = raiz.find(clave);
      return i == raiz.end() ? nullptr : &*i;
    };
    identidad = campo("identidad");
    servidor = campo("servidor");
    if (auto c = campo("cuenta")) cuenta = c;
    desatendido = campo("desatendido");
    if (auto e = campo("empresa")) empresa = e;
  } else if (raiz.is_array()) {
    if (raiz.size() < 2 || raiz.size() > 5) return false;
    identidad = &raiz[0];
    servidor = &raiz[1];
    if (raiz.size() > 2) cuenta = &raiz[2];
    if (raiz.size() > 3) desatendido = &raiz[3];
    if (raiz.size() > 4) empresa = &raiz[4];
  } else {
    return false;
  }
  if (!identidad || !servidor || !identidad->is_string() || !servidor->is_string()) return false;
  if (desatendido && !desatendido->is_boolean()) return false;
  if (!leer_cuenta(*cuenta, a.cuenta) || !leer_empresa(*empresa, a.empresa)) return false;
  a.identidad = identidad->get<std::string>();
  a.servidor = servidor->get<std::string>();
  a.desatendido = desatendido && desatendido->get<bool>();
  return true;
}

// ---------------------------------------------------------------- files

bool escribir_todo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void sincronizar_carpeta(const fs::path& carpeta) {
  int fd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Every missing folder on the way, made 0700: the settings are ours alone.
bool crear_carpetas(const fs::path& carpeta) {
  fs::path parcial;
  for (const fs::path& parte : carpeta) {
    parcial /= parte;
    if (::mkdir(parcial.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::stat(parcial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  }
  return true;
}

fs::path carpeta_de(const fs::path& ruta) {
  fs::path carpeta = ruta.parent_path();
  return carpeta.empty() ? fs::path(".") : carpeta;
}

// Whole file to a private temp beside it, then renamed over the old one.
void escribir_privado(const fs::path& ruta, std::string_view bytes) {
  const fs::path carpeta = carpeta_de(ruta);
  if (!crear_carpetas(carpeta)) return;
  std::uint8_t azar[8];
  randombytes_buf(azar, sizeof azar);
  std::string nombre = ".";
  nombre += ruta.filename().string();
  nombre += '.';
  nombre += nucleo::codificar_hex(azar);
  nombre += ".tmp";
  const fs::path temporal = carpeta / nombre;
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool bien = ::fchmod(fd, 0600) == 0 && escribir_todo(fd, bytes) && ::fsync(fd) == 0;
  bien = ::close(fd) == 0 && bien;
  if (!bien || ::rename(temporal.c_str(), ruta.c_str()) != 0) {
    ::unlink(temporal.c_str());
    return;
  }
  sincronizar_carpeta(carpeta);
}

// The file's bytes, if it is a regular file within the size cap; `fd` stays
// open for the caller. Neither a link is followed nor a FIFO waited on.
std::optional<std::string> leer_archivo(const fs::path& ruta, int& fd) {
  fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > LARGO_MAXIMO_AJUSTES)
    return std::nullopt;
  std::string texto;
  char trozo[4096];
  for (;;) {
    ssize_t n = ::read(fd, trozo, sizeof trozo);
    if (n < 0 && errno == EINTR) continue;
    // Growing while read: past the cap it is as unusable as a larger file.
    if (n < 0 || texto.size() + static_cast<std::size_t>(n) > LARGO_MAXIMO_AJUSTES) {
      sodium_memzero(trozo, sizeof trozo);
      nucleo::borrar_texto(texto);
      return std::nullopt;
    }
    if (n == 0) break;
    texto.append(trozo, static_cast<std::size_t>(n));
  }
  sodium_memzero(trozo, sizeof trozo);
  return texto;
}

// It holds the device credential: a file of ours that group or others could
// read is closed to them. Someone else's file is left as it is.
void hacer_privado(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::fchmod(fd, 0600);
}

// Moves an unusable file aside as "<name>.dañado" (0600), replacing an
// older copy; false when it could not be kept.
bool guardar_danado(const fs::path& ruta) {
  fs::path copia = ruta;
  copia += fs::path(std::string(SUFIJO_DANADO));
  if (::rename(ruta.c_str(), copia.c_str()) != 0) return false;
  struct stat st {};
  if (::lstat(copia.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(copia.c_str(), 0600);
  sincronizar_carpeta(carpeta_de(ruta));
  return true;
}

std::string texto(std::string_view bytes) { return nucleo::utf8_con_reemplazos(bytes); }

}  // namespace

Ajustes::~Ajustes() { nucleo::borrar_texto(identidad); }

std::string volcar_json(const JsonOrdenado& json, int sangria) {
  return json.dump(sangria, ' ', false, JsonOrdenado::error_handler_t::replace);
}

JsonOrdenado json_cuenta(const Cuenta& c) {
  JsonOrdenado j = JsonOrdenado::object();
  j["correo"] = texto(c.correo);
  j["fundador"] = c.fundador;
  return j;
}

JsonOrdenado json_empresa(const Empresa& e) {
  JsonOrdenado j = JsonOrdenado::object();
  j["nombre"] = texto(e.nombre);
  j["grupo"] = e.grupo ? JsonOrdenado(texto(*e.grupo)) : JsonOrdenado(nullptr);
  return j;
}

std::string escribir_cuenta(const Cuenta& c) { return volcar_json(json_cuenta(c)); }
std::string escribir_empresa(const Empresa& e) { return volcar_json(json_empresa(e)); }

std::string texto_ajustes(const Ajustes& a) {
  JsonOrdenado j = JsonOrdenado::object();
  j["identidad"] = texto(a.identidad);
  j["servidor"] = texto(a.servidor);
  j["cuenta"] = a.cuenta ? json_cuenta(*a.cuenta) : JsonOrdenado(nullptr);
  j["desatendido"] = a.desatendido;
  j["empresa"] = a.empresa ? json_empresa(*a.empresa) : JsonOrdenado(nullptr);
  std::string t = volcar_json(j, 2);
  nucleo::borrar_texto(j["identidad"].get_ref<std::string&>());
  return t;
}

std::optional<AjustesLeidos> leer_ajustes(std::string_view bytes) {
  if (!nucleo::es_utf8_valido(bytes)) return std::nullopt;
  Json raiz = Json::parse(bytes, nullptr, false);
  if (raiz.is_discarded()) return std::nullopt;
  BuscaRepetidos busca;
  if (!Json::sax_parse(bytes, &busca) || busca.repetido) return std::nullopt;
  Ajustes a;
  bool bien = leer_valores(raiz, a);
  if (raiz.is_object() && raiz.contains("identidad") && raiz["identidad"].is_string())
    nucleo::borrar_texto(raiz["identidad"].get_ref<std::string&>());
  if (raiz.is_array() && !raiz.empty() && raiz[0].is_string()) nucleo::borrar_texto(raiz[0].get_ref<std::string&>());
  if (!bien) return std::nullopt;
  auto identidad = encuentro::leer_identidad(a.identidad);
  if (!identidad) return std::nullopt;
  if (a.servidor.size() > LARGO_MAXIMO_SERVIDOR) {
    // No real server text is this long. The identity (what others know
    // this machine by) is kept; the account went with that server.
    a.servidor = std::string();
    a.cuenta.reset();
  }
  return AjustesLeidos{*identidad, a.servidor, a.cuenta, a.desatendido, a.empresa};
}

void escribir_ajustes(const fs::path& ruta, const Ajustes& ajustes) {
  std::string t = texto_ajustes(ajustes);
  escribir_privado(ruta, t);
  nucleo::borrar_texto(t);
}

AjustesLeidos cargar_ajustes(const fs::path& ruta, const AjustesFrescos& frescos) {
  int fd = -1;
  auto t = leer_archivo(ruta, fd);
  std::optional<AjustesLeidos> leidos;
  if (t) {
    leidos = leer_ajustes(*t);
    nucleo::borrar_texto(*t);
    if (leidos) hacer_privado(fd);
  }
  if (fd >= 0) ::close(fd);
  if (leidos) return *leidos;
  AjustesLeidos nuevos{frescos.identidad, frescos.servidor, std::nullopt, false, std::nullopt};
  struct stat st {};
  bool hay_archivo = ::lstat(ruta.c_str(), &st) == 0;
  // Never overwrite what could not be kept aside.
  if (!hay_archivo || guardar_danado(ruta)) escribir_ajustes(ruta, ajustes_de(nuevos));
  return nuevos;
}

Ajustes ajustes_de(const AjustesLeidos& l) {
  Ajustes a;
  a.identidad = encuentro::formatear_identidad(l.identidad);
  a.servidor = l.servidor;
  a.cuenta = l.cuenta;
  a.desatendido = l.desatendido;
  a.empresa = l.empresa;
  return a;
}

}  // namespace app
