#include "archivos/recepcion.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "archivos/textos.hpp"

namespace nucleo {

namespace {

// Someone who keeps creating the names we pick could hold a file back
// forever; after this many tries the completion fails instead.
constexpr int MAX_INTENTOS_NOMBRE_FINAL = 1000;

std::error_code error_de_errno(int codigo) { return std::error_code(codigo, std::system_category()); }

int fsync_repetido(int fd) {
  int r;
  do r = ::fsync(fd);
  while (r != 0 && errno == EINTR);
  return r;
}

// Files land only in a real folder of this user that nobody else can write
// to: in a shared temporary folder anyone could have made it first, or left
// a link by that name. A missing one is made 0700.
std::error_code preparar_carpeta(const std::filesystem::path& carpeta) {
  std::error_code error;
  if (carpeta.has_parent_path()) std::filesystem::create_directories(carpeta.parent_path(), error);
  if (error) return error;
  if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) return error_de_errno(errno);
  struct stat datos {};
  if (::lstat(carpeta.c_str(), &datos) != 0) return error_de_errno(errno);
  if (!S_ISDIR(datos.st_mode)) return error_de_errno(ENOTDIR);
  if (datos.st_uid != ::geteuid() || (datos.st_mode & 022) != 0) return error_de_errno(EACCES);
  return {};
}

}  // namespace

ResultadoES<Destino> crear_destino(const std::filesystem::path& carpeta, std::string_view nombre,
                                   const std::function<void(const std::filesystem::path& parcial)>& antes_de_abrir) {
  // An empty folder would put files in the working directory.
  if (carpeta.empty()) return tl::unexpected(error_de_errno(ENOENT));
  if (auto error = preparar_carpeta(carpeta)) return tl::unexpected(error);
  // Another writer can take the free name between the look and the open:
  // then the next free name is taken.
  for (int intento = 0;; ++intento) {
    auto final = nombre_libre(carpeta, nombre);
    if (!final) return tl::unexpected(final.error());
    std::filesystem::path parcial = con_sufijo_parcial(*final);
    if (antes_de_abrir) antes_de_abrir(parcial);
    int fd = ::open(parcial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return Destino{std::move(*final), std::move(parcial), Descriptor(fd)};
    if (errno != EEXIST || intento + 1 >= MAX_INTENTOS_NOMBRE_FINAL) return tl::unexpected(error_de_errno(errno));
  }
}

ResultadoES<RecepcionArchivo> preparar_recepcion(const std::filesystem::path& carpeta, std::string_view anunciado,
                                                  std::uint64_t tamano) {
  std::string nombre = limpiar_nombre(anunciado);
  auto destino = crear_destino(carpeta, nombre);
  if (!destino) return tl::unexpected(destino.error());
  return RecepcionArchivo(std::move(nombre), carpeta, std::move(*destino), tamano);
}

RecepcionArchivo::RecepcionArchivo(std::string nombre, std::filesystem::path carpeta, Destino destino,
                                   std::uint64_t tamano)
    : nombre_(std::move(nombre)),
      carpeta_(std::move(carpeta)),
      ruta_parcial_(std::move(destino.parcial)),
      ruta_final_(std::move(destino.final)),
      archivo_(std::move(destino.archivo)),
      tamano_(tamano) {}

RecepcionArchivo::RecepcionArchivo(RecepcionArchivo&& otra) noexcept
    : nombre_(std::move(otra.nombre_)),
      carpeta_(std::move(otra.carpeta_)),
      ruta_parcial_(std::move(otra.ruta_parcial_)),
      ruta_final_(std::move(otra.ruta_final_)),
      archivo_(std::move(otra.archivo_)),
      tamano_(otra.tamano_),
      recibido_(otra.recibido_),
      parcial_propio_(std::exchange(otra.parcial_propio_, false)) {}

RecepcionArchivo::~RecepcionArchivo() {
  archivo_.cerrar();
  if (parcial_propio_) ::unlink(ruta_parcial_.c_str());
}

tl::expected<void, std::string> RecepcionArchivo::escribir(std::span<const std::uint8_t> datos) {
  if (datos.size() > tamano_ - recibido_) return tl::unexpected(std::string(textos::LLEGO_MAS));
  std::size_t hecho = 0;
  while (hecho < datos.size()) {
    ssize_t n = ::write(archivo_.fd(), datos.data() + hecho, datos.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(textos::de_errno(errno));
    if (n == 0) return tl::unexpected(textos::de_errno(EIO));
    hecho += static_cast<std::size_t>(n);
  }
  recibido_ += datos.size();
  return {};
}

EstadoArchivo RecepcionArchivo::completar() {
  auto fallo = [](std::string_view detalle) {
    return archivo::Fallo{textos::rellenar(textos::NO_SE_PUDO_GUARDAR, {detalle})};
  };
  if (fsync_repetido(archivo_.fd()) != 0) {
    int e = errno;
    parcial_propio_ = false;
    return fallo(textos::de_errno(e));
  }
  archivo_.cerrar();
  // A file that appeared under the chosen name meanwhile is never replaced.
  for (int intento = 0;; ++intento) {
    std::error_code error = renombrar_sin_reemplazar(ruta_parcial_, ruta_final_);
    if (!error) break;
    if (error.value() == EEXIST && intento + 1 < MAX_INTENTOS_NOMBRE_FINAL) {
      auto otro = nombre_libre(carpeta_, nombre_);
      if (otro) {
        ruta_final_ = std::move(*otro);
        continue;
      }
      error = otro.error();
    }
    parcial_propio_ = false;
    return fallo(textos::de_error(error));
  }
  parcial_propio_ = false;
  return archivo::Listo{ruta_final_};
}

std::error_code renombrar_sin_reemplazar(const std::filesystem::path& desde, const std::filesystem::path& hasta) {
  if (::renameat2(AT_FDCWD, desde.c_str(), AT_FDCWD, hasta.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return enlazar_sin_reemplazar(desde, hasta);
  return error_de_errno(errno);
}

std::error_code enlazar_sin_reemplazar(const std::filesystem::path& desde, const std::filesystem::path& hasta) {
  if (::link(desde.c_str(), hasta.c_str()) != 0) return error_de_errno(errno);
  ::unlink(desde.c_str());
  return {};
}

}  // namespace nucleo
