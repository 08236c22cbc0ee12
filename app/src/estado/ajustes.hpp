#pragma once
// "ajustes.json": the settings that survive a restart, its exact layout, its
// reader and its private, atomic writer.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "estado/estado.hpp"
#include "estado/registros.hpp"

namespace app {

inline constexpr std::string_view NOMBRE_AJUSTES = "ajustes.json";
// Where an unusable settings file is kept before it is replaced, so the
// device ID and the account can still be recovered by hand.
inline constexpr std::string_view SUFIJO_DANADO = ".dañado";

// No real settings file comes near this; a larger one, or one that is not a
// regular file, is unusable rather than read.
inline constexpr std::size_t LARGO_MAXIMO_AJUSTES = 64 * 1024;
// A stored server text longer than this is not taken (a host name, a port
// and a scheme fit many times over).
inline constexpr std::size_t LARGO_MAXIMO_SERVIDOR = 1024;

// Exactly the five saved values; no other secret than the identity text.
struct Ajustes {
  std::string identidad;  // "<id> <64 hex>"
  std::string servidor;
  std::optional<Cuenta> cuenta;
  bool desatendido = false;
  std::optional<Empresa> empresa;

  ~Ajustes();  // wipes the identity text
  bool operator==(const Ajustes&) const = default;
};

// The file's text: keys at two spaces, nested ones at four, no final line break.
std::string texto_ajustes(const Ajustes& ajustes);

// The settings a text holds, or none when the text cannot be used. A server
// text over LARGO_MAXIMO_SERVIDOR is not taken: the rest stands, with no
// server and no account (the account belongs to that server).
std::optional<AjustesLeidos> leer_ajustes(std::string_view texto);

// What was read, as the file writes it.
Ajustes ajustes_de(const AjustesLeidos& leidos);

// Writes the file whole and privately (temp file 0600 beside it, fsync,
// rename, folder fsync; new folders 0700). Every failure is silent and
// leaves the older file as it was.
void escribir_ajustes(const std::filesystem::path& ruta, const Ajustes& ajustes);

// What set-up puts in place of an unusable file.
struct AjustesFrescos {
  nucleo::Identidad identidad;
  std::string servidor;
};

// The settings of the file at `ruta`; when it is missing or unusable, the
// fresh ones, written at once (an unusable file is first kept beside it as
// "ajustes.json.dañado"). A link, a FIFO, a device or a file over
// LARGO_MAXIMO_AJUSTES is unusable and never followed, waited on or read
// whole. A usable file of ours that others could read is made 0600.
AjustesLeidos cargar_ajustes(const std::filesystem::path& ruta, const AjustesFrescos& frescos);

// Compact JSON of the records, keys in declared order.
nlohmann::ordered_json json_cuenta(const Cuenta& cuenta);
nlohmann::ordered_json json_empresa(const Empresa& empresa);
std::string escribir_cuenta(const Cuenta& cuenta);
std::string escribir_empresa(const Empresa& empresa);

// Every text that leaves us as JSON: invalid UTF-8 becomes U+FFFD.
std::string volcar_json(const nlohmann::ordered_json& json, int sangria = -1);

}  // namespace app
