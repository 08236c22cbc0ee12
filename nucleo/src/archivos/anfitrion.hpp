#pragma once
// The host's side of file transfer in one session: files the viewer pushes,
// files and folder listings it asks for. Replies that cannot be sent are
// dropped: a broken connection ends the session elsewhere.
#include <filesystem>
#include <memory>
#include <string>

#include "archivos/envio.hpp"
#include "archivos/evento.hpp"
#include "archivos/tabla.hpp"

namespace nucleo {

// Incoming files open at once in one session: each holds a descriptor and a
// partial file, so a viewer cannot exhaust either.
inline constexpr std::size_t MAX_RECEPCIONES_A_LA_VEZ = 8;
// Files the host sends at once in one session, one "vurno-archivo" each.
inline constexpr std::size_t MAX_ENVIOS_A_LA_VEZ = 4;

struct ArchivosAnfitrion {
  std::filesystem::path carpeta;  // received files; empty when there is none
  std::shared_ptr<EnvioMensajes> envio;
  std::shared_ptr<TablaTransferencias> transferencias;
  AvisoAnfitrionArchivos aviso;
  std::string visor;  // the viewer's label, carried by the events
  TiemposArchivos tiempos;
  LanzarHilo lanzar = lanzar_hilo_archivo;
};

// `Archivo`, `Trozo`, `TrozoListo`, `ArchivoFin`, `PedirCarpeta` and
// `PedirArchivo` from the viewer; false for any other kind. Never blocks on
// what the viewer names.
bool atender_mensaje_anfitrion(const std::shared_ptr<ArchivosAnfitrion>& archivos, const Mensaje& mensaje);

// Body of the host's "vurno-archivo".
void hilo_archivo_anfitrion(std::shared_ptr<ArchivosAnfitrion> archivos, std::shared_ptr<TrabajoEnvio> trabajo);

}  // namespace nucleo
