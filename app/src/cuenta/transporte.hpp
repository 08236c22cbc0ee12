#pragma once
// How one request reaches the account service: a small interface, so the
// commands above it can run on an in-memory fake, and its HTTPS form over
// libcurl.
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "cuenta/error.hpp"
#include "cuenta/secreto.hpp"

namespace app {

enum class Metodo { Get, Post, Patch, Delete };

struct PeticionCuenta {
  Metodo metodo = Metodo::Post;
  std::string url;
  bool aceptar_json = true;           // "Accept: application/json"
  std::optional<Secreto> credencial;  // "Authorization: Bearer {}"
  std::optional<Secreto> turno;       // "X-Turno: {}"
  std::optional<std::string> cuerpo;  // JSON text, sent as "application/json; charset=utf-8"
};

// Answers every status with its body; a request that gets no status line
// (or is stopped, or runs out of time) is `Inalcanzable`.
class TransporteCuenta {
 public:
  virtual ~TransporteCuenta() = default;
  virtual ResultadoHttp enviar(const PeticionCuenta& peticion, std::stop_token parada) = 0;
};

// A header value with CR, LF or NUL would split or cut the request.
bool cabecera_segura(std::string_view valor);

struct TiemposCuenta {
  std::chrono::milliseconds conectar{10000};
  std::chrono::milliseconds peticion{30000};  // the whole request
};

// The proxy taken from the environment, in this order: ALL_PROXY, all_proxy,
// HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy; exempt hosts from
// NO_PROXY, else no_proxy. An empty variable counts as unset. Empty texts
// mean no proxy, no exemptions.
struct ProxyCuenta {
  std::string proxy;
  std::string exentos;

  bool operator==(const ProxyCuenta&) const = default;
};
using LeerVariable = std::function<std::optional<std::string>(const char*)>;
ProxyCuenta elegir_proxy(const LeerVariable& variable);
std::optional<std::string> variable_del_entorno(const char* nombre);

struct OpcionesTransporte {
  TiemposCuenta tiempos{};
  LeerVariable entorno = variable_del_entorno;
  // Only tests set it: the PEM of the one CA to trust instead of the
  // system's store.
  std::optional<std::string> ca_prueba;
};

// HTTPS only, no redirects, peer and host always checked; a fresh handle
// per request.
class TransporteCurl : public TransporteCuenta {
 public:
  explicit TransporteCurl(OpcionesTransporte opciones = {});
  ResultadoHttp enviar(const PeticionCuenta& peticion, std::stop_token parada) override;

 private:
  OpcionesTransporte opciones_;
};

}  // namespace app
