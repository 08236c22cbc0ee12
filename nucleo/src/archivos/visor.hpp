#pragma once
// The viewer's file part: pushes to the host, pulls from it, and the file
// messages of the session loop. Ids are the viewer's, from 1, never reused.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "archivos/envio.hpp"
#include "archivos/evento.hpp"
#include "archivos/tabla.hpp"

namespace nucleo {

class ArchivosVisor {
 public:
  explicit ArchivosVisor(AvisoArchivo aviso) : aviso(std::move(aviso)) {}

  AvisoArchivo aviso;
  TablaTransferencias transferencias;
  TiemposArchivos tiempos;
  LanzarHilo lanzar = lanzar_hilo_archivo;
  RelojArchivos reloj;  // empty: the steady clock

  std::uint32_t tomar_id() { return siguiente_id_.fetch_add(1); }
  // Pulls asked for and not yet announced, with their target folder.
  void anotar_pedido(std::uint32_t id, std::filesystem::path carpeta);
  std::optional<std::filesystem::path> quitar_pedido(std::uint32_t id);
  // Folder listings asked for and not yet answered: the host answers each
  // request with one, and a listing nobody asked for is not taken.
  void anotar_carpeta_pedida() { carpetas_pedidas_.fetch_add(1); }
  void olvidar_carpeta_pedida() { (void)tomar_carpeta_pedida(); }
  bool tomar_carpeta_pedida();

 private:
  std::atomic<std::uint64_t> carpetas_pedidas_{0};
  std::mutex mutex_pedidos_;
  std::map<std::uint32_t, std::filesystem::path> pedidos_;
  std::atomic<std::uint32_t> siguiente_id_{1};
};

// None (and the sink released) when the host does not offer files.
std::shared_ptr<ArchivosVisor> crear_archivos_visor(bool ofrece, AvisoArchivo aviso);

// `Archivo`, `Trozo`, `TrozoListo` and `ArchivoFin` from the host; false
// for any other kind.
bool atender_mensaje_visor(ArchivosVisor& archivos, EnvioMensajes& envio, const Mensaje& mensaje);

// Push: offers one local file and starts its sender. No id is used up when
// the file cannot be opened.
Resultado<std::uint32_t> ofrecer_archivo(const std::shared_ptr<ArchivosVisor>& archivos,
                                         const std::shared_ptr<EnvioMensajes>& envio,
                                         const std::filesystem::path& ruta);

// Pull: asks the host for `ruta`, to be saved in `carpeta`.
Resultado<std::uint32_t> traer_archivo_visor(ArchivosVisor& archivos, EnvioMensajes& envio, const std::string& ruta,
                                             const std::filesystem::path& carpeta);

// The user's cancel, for either direction.
void cancelar_archivo_visor(ArchivosVisor& archivos, EnvioMensajes& envio, std::uint32_t id);

// Body of the viewer's "vurno-archivo".
void hilo_archivo_visor(std::shared_ptr<ArchivosVisor> archivos, std::shared_ptr<EnvioMensajes> envio,
                        std::shared_ptr<TrabajoEnvio> trabajo);

}  // namespace nucleo
