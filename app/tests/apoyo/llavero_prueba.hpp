#pragma once
// A real keyring for tests: gnome-keyring-daemon (secrets only, unlocked)
// on a private session bus, with HOME and the runtime folder in a temporary
// folder; checked from outside with secret-tool.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "apoyo/bus_privado.hpp"
#include "apoyo/carpeta_temporal.hpp"

namespace prueba {

// The process's own session bus for the keyring client: DBUS_SESSION_BUS_ADDRESS
// points at a private bus with no service files (nothing answers the
// keyring's name until a daemon is started on it). The bus going away must
// not end the test process.
class BusDeSesion {
 public:
  static std::unique_ptr<BusDeSesion> iniciar();
  const std::string& direccion() const { return bus_->direccion(); }

 private:
  explicit BusDeSesion(std::unique_ptr<BusPrivado> bus) : bus_(std::move(bus)) {}
  std::unique_ptr<BusPrivado> bus_;
};

class DemonioLlavero {
 public:
  // Null when the daemon did not take the name on the bus in time.
  static std::unique_ptr<DemonioLlavero> iniciar(const std::string& bus);
  ~DemonioLlavero();
  DemonioLlavero(const DemonioLlavero&) = delete;
  DemonioLlavero& operator=(const DemonioLlavero&) = delete;

  // secret-tool lookup service com.brelmit.vurno username <clave>.
  std::optional<std::string> buscar(const std::string& clave) const;
  // The labels of the items secret-tool finds for the service, one per line.
  std::string etiquetas() const;

 private:
  DemonioLlavero(std::string bus) : bus_(std::move(bus)) {}
  std::string ejecutar(const std::string& orden, int* estado) const;
  std::string bus_;
  CarpetaTemporal casa_;
  pid_t pid_ = -1;
};

// One bus and daemon for the whole test program, started on first call
// (null when they could not be): the keyring client's bus connection is the
// process's shared session connection, so it cannot move to another bus.
DemonioLlavero* llavero_del_proceso();

}  // namespace prueba
