#pragma once
// The transfers of one session and side: outgoing files by id, each with
// its credit counter and cancel flag, and incoming files by id.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "archivos/evento.hpp"
#include "archivos/recepcion.hpp"

namespace nucleo {

inline constexpr std::size_t TAMANO_TROZO = 32768;
inline constexpr std::size_t VENTANA_TROZOS = 8;  // chunks sent and not yet acknowledged
inline constexpr std::uint64_t PASO_AVANCE_RECEPCION = 262144;

// One unit per `TrozoListo`. Never more than a window's worth is kept: a
// peer that acknowledges chunks it never got gains nothing.
class Creditos {
 public:
  enum class Espera { Credito, Agotada, Cerrada };

  void dar();
  std::size_t tomar_todos();
  Espera esperar(std::chrono::milliseconds plazo);
  void cerrar();

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::size_t disponibles_ = 0;
  bool cerrado_ = false;
};

// The table's side of an outgoing transfer.
struct EnvioArchivo {
  std::shared_ptr<Creditos> creditos;
  std::shared_ptr<std::atomic<bool>> cancelado;
};

// The sending thread's side; also what it removes at its end, so an id
// registered again is never removed by the older thread.
struct RegistroEnvio {
  std::uint32_t id = 0;
  std::shared_ptr<Creditos> creditos;
  std::shared_ptr<std::atomic<bool>> cancelado;
};

namespace trozo {
struct Desconocido {};
struct Escrito {
  std::string nombre;
  std::uint64_t recibido = 0, tamano = 0;
};
struct Fallido {
  std::string texto;
};
}  // namespace trozo
using ResultadoTrozo = std::variant<trozo::Desconocido, trozo::Escrito, trozo::Fallido>;

struct FinRecepcion {
  std::string nombre;
  EstadoArchivo estado;  // Listo or Fallo
};

class TablaTransferencias {
 public:
  TablaTransferencias() = default;
  TablaTransferencias(const TablaTransferencias&) = delete;
  TablaTransferencias& operator=(const TablaTransferencias&) = delete;

  // An older entry under `id` is cancelled: its thread stops silently
  // instead of sending an end for an id that is no longer its own.
  RegistroEnvio registrar_envio(std::uint32_t id);
  void acreditar_trozo(std::uint32_t id);
  // Outgoing: flag set and entry removed; else incoming: discarded.
  bool cancelar_transferencia(std::uint32_t id);
  // Removes the entry only while it is still this registration's.
  void quitar_envio(const RegistroEnvio& registro);
  // End of session: outgoing threads stop silently, partial files go.
  void cancelar_transferencias();

  void registrar_recepcion(std::uint32_t id, RecepcionArchivo recepcion);
  ResultadoTrozo escribir_trozo(std::uint32_t id, std::span<const std::uint8_t> datos);
  // None when `id` is not an incoming transfer.
  std::optional<FinRecepcion> terminar_recepcion(std::uint32_t id, const std::string& error);

  bool tiene_envio(std::uint32_t id);
  bool tiene_recepcion(std::uint32_t id);
  std::size_t contar_recepciones();

 private:
  std::mutex mutex_salientes_;
  std::map<std::uint32_t, EnvioArchivo> salientes_;
  std::mutex mutex_entrantes_;
  std::map<std::uint32_t, RecepcionArchivo> entrantes_;
};

}  // namespace nucleo
