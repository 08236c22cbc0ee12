#include "apoyo/llavero_prueba.hpp"

#include <gio/gio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "apoyo/proceso.hpp"

namespace prueba {

namespace {

bool nombre_ocupado(const std::string& bus) {
  GError* e = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      bus.c_str(), static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &e);
  if (!c) {
    g_clear_error(&e);
    return false;
  }
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &e);
  bool ocupado = false;
  if (r) {
    gboolean b = FALSE;
    g_variant_get(r, "(b)", &b);
    ocupado = b;
    g_variant_unref(r);
  }
  g_clear_error(&e);
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
  return ocupado;
}

std::string comillas(const std::string& t) {
  std::string r = "'";
  for (char c : t) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

}  // namespace

std::unique_ptr<BusDeSesion> BusDeSesion::iniciar() {
  auto bus = BusPrivado::iniciar();
  if (!bus) return nullptr;
  setenv("DBUS_SESSION_BUS_ADDRESS", bus->direccion().c_str(), 1);
  GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (c) {
    // The shared connection would end the process when the bus goes at
    // the end of the test.
    g_dbus_connection_set_exit_on_close(c, FALSE);
    g_object_unref(c);
  }
  return std::unique_ptr<BusDeSesion>(new BusDeSesion(std::move(bus)));
}

std::unique_ptr<DemonioLlavero> DemonioLlavero::iniciar(const std::string& bus) {
  std::unique_ptr<DemonioLlavero> d(new DemonioLlavero(bus));
  const auto casa = d->casa_.ruta();
  std::filesystem::create_directories(casa / "run");
  chmod((casa / "run").c_str(), 0700);
  const std::string orden = "exec gnome-keyring-daemon --foreground --unlock --components=secrets <<FIN\nclave\nFIN\n";
  Hijo h = lanzar({"env", "HOME=" + casa.string(), "XDG_RUNTIME_DIR=" + (casa / "run").string(),
                   "XDG_DATA_HOME=" + (casa / "datos").string(), "DBUS_SESSION_BUS_ADDRESS=" + bus, "sh", "-c",
                   orden});
  if (h.pid <= 0) return nullptr;
  close(h.lectura);
  d->pid_ = h.pid;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!nombre_ocupado(bus)) {
    if (std::chrono::steady_clock::now() > limite) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return d;
}

DemonioLlavero::~DemonioLlavero() {
  if (pid_ > 0) terminar(pid_);
}

std::string DemonioLlavero::ejecutar(const std::string& orden, int* estado) const {
  const std::string todo = "env DBUS_SESSION_BUS_ADDRESS=" + comillas(bus_) + " HOME=" + comillas(casa_.ruta().string()) +
                           " " + orden + " 2>/dev/null";
  FILE* f = popen(todo.c_str(), "r");
  std::string salida;
  if (!f) return salida;
  std::array<char, 4096> b;
  while (size_t n = fread(b.data(), 1, b.size(), f)) salida.append(b.data(), n);
  int st = pclose(f);
  if (estado) *estado = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return salida;
}

std::optional<std::string> DemonioLlavero::buscar(const std::string& clave) const {
  int estado = -1;
  std::string s = ejecutar("secret-tool lookup service com.brelmit.vurno username " + comillas(clave), &estado);
  if (estado != 0) return std::nullopt;
  return s;
}

std::string DemonioLlavero::etiquetas() const {
  std::string s = ejecutar("secret-tool search --all service com.brelmit.vurno", nullptr);
  std::string r;
  std::size_t i = 0;
  while ((i = s.find("label = ", i)) != std::string::npos) {
    auto fin = s.find('\n', i);
    r += s.substr(i + 8, fin - i - 8) + "\n";
    i = fin;
  }
  return r;
}

DemonioLlavero* llavero_del_proceso() {
  static std::unique_ptr<BusDeSesion> bus = BusDeSesion::iniciar();
  static std::unique_ptr<DemonioLlavero> demonio = bus ? DemonioLlavero::iniciar(bus->direccion()) : nullptr;
  return demonio.get();
}

}  // namespace prueba
