/*
 * Starts a private dbus-daemon from a configuration written to a new temporary folder, and takes
 * the address it prints as the sign that it is ready. The resulting object owns both the process
 * and the folder.
 */
#include "apoyo/bus_privado.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apoyo/proceso.hpp"

namespace prueba {

namespace {

constexpr const char* CONFIGURACION = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@CARPETA@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

std::unique_ptr<BusPrivado> BusPrivado::iniciar() {
  char plantilla[] = "/tmp/vurno-bus-XXXXXX";
  if (!mkdtemp(plantilla)) return nullptr;
  std::string carpeta = plantilla;
  std::string config = CONFIGURACION;
  // The 9 is the length of the @CARPETA@ marker and must change with it. The daemon then creates
  // its socket inside the temporary folder.
  config.replace(config.find("@CARPETA@"), 9, carpeta);
  std::ofstream(carpeta + "/bus.conf") << config;

  Hijo hijo = lanzar({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + carpeta + "/bus.conf",
                      "--print-address=@FD@"});
  std::string direccion;
  if (hijo.pid > 0) {
    direccion = leer_linea(hijo.lectura, 20000);
    close(hijo.lectura);
  }
  // An empty address covers both a failed launch and a daemon that printed nothing in time; the
  // folder is removed here because no object exists yet to do it.
  if (direccion.empty()) {
    terminar(hijo.pid);
    std::filesystem::remove_all(carpeta);
    return nullptr;
  }
  return std::unique_ptr<BusPrivado>(new BusPrivado(hijo.pid, direccion, carpeta));
}

BusPrivado::~BusPrivado() {
  // The daemon goes first, since its socket lives in the folder. The error code keeps a failed
  // removal from throwing out of the destructor.
  terminar(pid_);
  std::error_code e;
  std::filesystem::remove_all(carpeta_, e);
}

}  // namespace prueba
