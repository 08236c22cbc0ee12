#pragma once
// Long-lived secrets in the desktop's keyring (Secret Service over D-Bus):
// service "com.brelmit.vurno", one item per key. Reads never fail (an
// unreadable entry is absent), stores report one sentence, deletes are
// silent. `Llavero` is the small interface the commands use; tests hand
// them an in-memory one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "cuenta/secreto.hpp"

typedef struct _SecretService SecretService;

namespace app {

inline constexpr std::string_view kServicioLlavero = "com.brelmit.vurno";
inline constexpr std::string_view kClaveDesatendido = "desatendido";
inline constexpr std::string_view kLlaveroSinAbrir = "No se pudo abrir el llavero del sistema.";

class Llavero {
 public:
  virtual ~Llavero() = default;
  virtual std::optional<Secreto> leer(std::string_view clave, std::stop_token parada = {}) = 0;
  // The failure is the sentence to show.
  virtual tl::expected<void, std::string> guardar(std::string_view clave, std::string_view valor,
                                                  std::stop_token parada = {}) = 0;
  virtual void borrar(std::string_view clave, std::stop_token parada = {}) = 0;
};

inline std::optional<Secreto> llavero_leer(Llavero& llavero, std::string_view clave, std::stop_token parada = {}) {
  return llavero.leer(clave, std::move(parada));
}
inline tl::expected<void, std::string> llavero_guardar(Llavero& llavero, std::string_view clave,
                                                       std::string_view valor, std::stop_token parada = {}) {
  return llavero.guardar(clave, valor, std::move(parada));
}
inline void llavero_borrar(Llavero& llavero, std::string_view clave, std::stop_token parada = {}) {
  llavero.borrar(clave, std::move(parada));
}

// Keys; `base` is the account-API base of the configured server, so each
// belongs to one server.
std::string clave_equipo(std::string_view base);   // "equipo:{}": device credential
std::string clave_secreto(std::string_view base);  // "secreto:{}": device secret
std::string clave_recordada(std::uint64_t id);     // "clave-{}": the ID in plain decimal

std::optional<Secreto> llavero_leer_equipo(Llavero& llavero, std::string_view base, std::stop_token parada = {});
void llavero_borrar_equipo(Llavero& llavero, std::string_view base, std::stop_token parada = {});
tl::expected<void, std::string> llavero_guardar_secreto(Llavero& llavero, std::string_view base,
                                                        std::string_view valor, std::stop_token parada = {});
void llavero_borrar_secreto(Llavero& llavero, std::string_view base, std::stop_token parada = {});
std::optional<Secreto> llavero_leer_clave(Llavero& llavero, std::uint64_t id, std::stop_token parada = {});

struct TiemposLlavero {
  // A keyring that was not up yet (the program started at login before
  // it) is looked for again, at most this often.
  std::chrono::seconds reintento{60};
  std::function<std::chrono::steady_clock::time_point()> reloj = [] { return std::chrono::steady_clock::now(); };
};

// One service and key, built fresh for every operation from the store.
class EntradaLlavero {
 public:
  EntradaLlavero(SecretService* servicio, std::string clave);  // takes a reference of its own
  ~EntradaLlavero();
  EntradaLlavero(EntradaLlavero&& otra) noexcept;
  EntradaLlavero(const EntradaLlavero&) = delete;
  EntradaLlavero& operator=(const EntradaLlavero&) = delete;
  EntradaLlavero& operator=(EntradaLlavero&&) = delete;

  // Every call takes a cancellable: a stop never waits on an unlock prompt.
  std::optional<Secreto> obtener(std::stop_token parada) const;
  tl::expected<void, std::string> fijar(std::string_view valor, std::stop_token parada) const;  // the client's error text
  void eliminar(std::stop_token parada) const;

 private:
  SecretService* servicio_;
  std::string clave_;
};

class LlaveroSistema : public Llavero {
 public:
  explicit LlaveroSistema(TiemposLlavero tiempos = {});
  ~LlaveroSistema() override;
  LlaveroSistema(const LlaveroSistema&) = delete;
  LlaveroSistema& operator=(const LlaveroSistema&) = delete;

  // None while the keyring cannot be used.
  std::optional<EntradaLlavero> entrada_llavero(std::string_view clave, std::stop_token parada = {});

  std::optional<Secreto> leer(std::string_view clave, std::stop_token parada = {}) override;
  tl::expected<void, std::string> guardar(std::string_view clave, std::string_view valor,
                                          std::stop_token parada = {}) override;
  void borrar(std::string_view clave, std::stop_token parada = {}) override;

 private:
  bool preparar(std::stop_token parada);

  TiemposLlavero tiempos_;
  std::mutex preparando_;  // concurrent first uses wait for the one set-up
  std::optional<std::chrono::steady_clock::time_point> ultimo_intento_;
  std::shared_mutex guardia_;  // entry builders take it for reading
  SecretService* servicio_ = nullptr;
};

// The process-wide keyring of the running program.
LlaveroSistema& llavero_del_sistema();

}  // namespace app
