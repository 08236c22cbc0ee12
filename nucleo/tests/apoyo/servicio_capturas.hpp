#pragma once
// Screenshot services of our own on a private bus: one in GNOME Shell's
// style, which writes where the caller says, and one in the desktop
// portal's style, which writes where it likes and answers by a signal.
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "captura/imagen.hpp"

namespace prueba {

enum class EstiloServicio {
  Gnome,          // writes the picture to the requested file
  GnomeQueRehusa, // answers AccessDenied, as a locked-down GNOME does
  GnomeBasura,    // writes a file that is not a picture
  Portal,         // writes into its own folder and sends Response
  PortalMudo,     // accepts the request and never answers
};

struct LlamadaCaptura {
  std::string archivo;       // the file the service wrote
  mode_t modo_carpeta = 0;   // permission bits of its folder at that moment
};

class ServicioCapturas {
 public:
  // The picture is saved as PNG, with or without its alpha channel.
  static std::unique_ptr<ServicioCapturas> iniciar(const std::string& direccion_bus, EstiloServicio estilo,
                                                   const nucleo::Imagen& imagen, bool con_alfa = true);
  ~ServicioCapturas();
  ServicioCapturas(const ServicioCapturas&) = delete;
  ServicioCapturas& operator=(const ServicioCapturas&) = delete;

  std::vector<LlamadaCaptura> llamadas() const;

  struct Interno;

 private:
  explicit ServicioCapturas(std::unique_ptr<Interno> interno);
  std::unique_ptr<Interno> interno_;
};

}  // namespace prueba
