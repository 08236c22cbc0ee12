#pragma once
// One incoming file: written to "<name>.part" in the received-files folder
// and given its final name only when every announced byte has arrived.
// Nothing is reserved from the announced size: it only bounds the writes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "sistema/descriptor.hpp"
#include "archivos/evento.hpp"
#include "archivos/nombres.hpp"

namespace nucleo {

struct Destino {
  std::filesystem::path final, parcial;
  Descriptor archivo;
};

// Creates the folder, picks a free name and creates its ".part" exclusively.
// `antes_de_abrir` runs between the look and the open of each try, where
// another writer can take the name.
ResultadoES<Destino> crear_destino(const std::filesystem::path& carpeta, std::string_view nombre,
                                   const std::function<void(const std::filesystem::path& parcial)>& antes_de_abrir = {});

class RecepcionArchivo {
 public:
  RecepcionArchivo(std::string nombre, std::filesystem::path carpeta, Destino destino, std::uint64_t tamano);
  RecepcionArchivo(RecepcionArchivo&& otra) noexcept;
  RecepcionArchivo& operator=(RecepcionArchivo&&) = delete;
  // Dropping a reception that did not complete deletes its partial file.
  ~RecepcionArchivo();

  const std::string& nombre() const { return nombre_; }
  const std::filesystem::path& ruta_parcial() const { return ruta_parcial_; }
  const std::filesystem::path& ruta_final() const { return ruta_final_; }
  std::uint64_t tamano() const { return tamano_; }
  std::uint64_t recibido() const { return recibido_; }

  // Fails with the error's text; a chunk past the announced size writes nothing.
  tl::expected<void, std::string> escribir(std::span<const std::uint8_t> datos);

  // Flush, close and rename; `Listo` with the final path, or `Fallo`
  // "No se pudo guardar ({})." leaving the partial file in place.
  EstadoArchivo completar();

 private:
  std::string nombre_;
  std::filesystem::path carpeta_, ruta_parcial_, ruta_final_;
  Descriptor archivo_;
  std::uint64_t tamano_ = 0, recibido_ = 0;
  bool parcial_propio_ = true;  // the partial file is ours to delete
};

ResultadoES<RecepcionArchivo> preparar_recepcion(const std::filesystem::path& carpeta, std::string_view anunciado,
                                                  std::uint64_t tamano);

// Close the file and delete the partial file; errors ignored.
inline void descartar_recepcion(RecepcionArchivo&& recepcion) { RecepcionArchivo tirada(std::move(recepcion)); }

// Moves `desde` to `hasta` only if `hasta` does not exist; EEXIST otherwise.
std::error_code renombrar_sin_reemplazar(const std::filesystem::path& desde, const std::filesystem::path& hasta);
// The same by a hard link and an unlink, for file systems without renameat2 flags.
std::error_code enlazar_sin_reemplazar(const std::filesystem::path& desde, const std::filesystem::path& hasta);

}  // namespace nucleo
