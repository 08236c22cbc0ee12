#pragma once
// What the page does on the open viewer session: files fetched, cancelled,
// shown and sent, folder listings, input, Ctrl+Alt+Supr, a key frame, the
// close; and which machines are online. Each finds the session under the
// lock of `Estado::sesion_visor` and holds it only while it queues.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "cliente/canal_unico.hpp"
#include "cliente/tiempos.hpp"
#include "escritorio/abrir.hpp"
#include "escritorio/entrada.hpp"
#include "estado/estado.hpp"
#include "llamadas/llamadas.hpp"

namespace app {

inline constexpr const char* kSinSesion = "No hay una sesión abierta.";

// Hands one folder to "xdg-open"; `al_abrir` says how that went.
using AbrirCarpeta = std::function<void(const std::string& carpeta, AlAbrir al_abrir)>;
void abrir_carpeta_con_el_escritorio(const std::string& carpeta, AlAbrir al_abrir);

struct TiemposSoltados {
  std::chrono::milliseconds plazo{1000};   // how long a call waits for its drop
  std::chrono::milliseconds sondeo{25};    // between looks
  std::chrono::milliseconds vejez{10000};  // a drop this old is discarded
};

using ResultadoSesion = tl::expected<void, std::string>;

tl::expected<std::uint32_t, std::string> traer_archivo(Estado& estado, const std::string& ruta,
                                                       const std::filesystem::path& recibidos);
void cancelar_archivo(Estado& estado, std::uint32_t id);
// Opens the folder of `ruta` (the received-files folder when none) with
// "xdg-open": a path that is not an existing folder opens its parent; only
// an absolute path that then is an existing folder is opened at all (else
// `al_abrir` gets nothing to report). A missing or failing opener reaches
// `al_abrir` as its sentence.
void mostrar_archivo(const std::optional<std::string>& ruta, const std::filesystem::path& recibidos, AlAbrir al_abrir,
                     const AbrirCarpeta& abrir = abrir_carpeta_con_el_escritorio);
ResultadoSesion pedir_carpeta(Estado& estado, const std::string& ruta);
ResultadoSesion ctrl_alt_supr(Estado& estado);
void pedir_clave(Estado& estado);
// A button above 2 (back, forward) sends nothing and needs no session.
ResultadoSesion mandar_entrada(Estado& estado, const EntradaPagina& evento);
void desconectar(Estado& estado);
// Offers each file in order; the first failure ends it with its sentence.
tl::expected<std::size_t, std::string> mandar_rutas(Estado& estado, const std::vector<std::filesystem::path>& rutas);
// The newest drop younger than `vejez` (waiting up to `plazo` for it), sent.
tl::expected<std::size_t, std::string> mandar_soltados(Estado& estado, const TiemposSoltados& tiempos = {});
// The presence query as it runs on the network run time (the server text,
// the IDs joined by ","); tests put in one that never answers.
using ConsultaEnLinea =
    std::function<void(std::string, std::string, encuentro::Enviador<encuentro::RespuestaConsulta>)>;

// The IDs of `ids` that are online, as the page writes them; no request
// without a server or without one valid ID, none for a failed query. A
// query that ends without answering throws encuentro::TareaSinRespuesta.
std::vector<std::string> en_linea(const Estado& estado, const std::vector<std::string>& ids,
                                  const encuentro::TiemposEncuentro& tiempos = {}, ConsultaEnLinea consulta = {});

}  // namespace app
