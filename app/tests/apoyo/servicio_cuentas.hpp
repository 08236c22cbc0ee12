#pragma once
// The account service of our own for tests: HTTPS (Boost.Beast) on
// 127.0.0.1 with a certificate of a CA made at test time, reached as the
// server "wss://localhost:{port}". It knows the 16 calls of the API under
// "/api" ("/pase" serves both kinds of credential, so 15 routes; anything
// else gets 404 with no `message`), records every request
// as it came (method, path, headers, raw body) and answers each with, in
// this order: the next scripted reply of its route, the route's handler,
// or 200 "{}". A reply can be any status and any raw body, can close before
// the status or in the middle of the body, or never come; the certificate
// can be one of an unknown CA or for another name.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace prueba {

struct PeticionVista {
  std::string metodo;
  std::string ruta;  // the path as sent, "/api/..." included
  std::vector<std::pair<std::string, std::string>> cabeceras;  // in the order received
  std::string cuerpo;                                          // raw bytes

  // First header of that name (any case), or none.
  std::optional<std::string> cabecera(std::string_view nombre) const;
  // The credential of "Authorization: Bearer {}", or none.
  std::optional<std::string> portador() const;
  nlohmann::json json() const;  // null when the body is not JSON
};

enum class Entrega {
  Completa,
  CerrarAntes,   // the connection closed before the status line
  CortarCuerpo,  // status and headers, half the body, then closed
  Callar,        // no reply until the double is released or destroyed
};

struct Respuesta {
  int estado = 200;
  std::string cuerpo = "{}";
  std::vector<std::pair<std::string, std::string>> cabeceras;  // besides Content-Type and Content-Length
  Entrega entrega = Entrega::Completa;

  static Respuesta json(int estado, const nlohmann::json& cuerpo);
  static Respuesta cruda(int estado, std::string cuerpo);
  static Respuesta con(Entrega entrega);
};

enum class Certificado {
  Propio,       // signed by ca(), for "localhost"
  CaAjena,      // for "localhost", signed by a CA that ca() is not
  NombreAjeno,  // signed by ca(), for another name
};

// A route of the API table: method and path under "/api", "{id}" for a
// decimal number ("PATCH", "/desatendidos/{id}").
struct Ruta {
  std::string metodo;
  std::string camino;

  bool operator==(const Ruta&) const = default;
};
const std::vector<Ruta>& rutas_de_cuentas();

class ServicioCuentas {
 public:
  explicit ServicioCuentas(Certificado certificado = Certificado::Propio);
  ~ServicioCuentas();  // releases held replies, drops every connection, joins its threads
  ServicioCuentas(const ServicioCuentas&) = delete;
  ServicioCuentas& operator=(const ServicioCuentas&) = delete;

  std::uint16_t puerto() const;
  std::string servidor() const;  // "wss://localhost:{port}"
  std::string base() const;      // "https://localhost:{port}/api"
  const std::string& ca() const;  // the PEM a client is told to trust

  using Manejador = std::function<Respuesta(const PeticionVista&)>;
  // The next request of that route gets `respuesta` (scripts queue up).
  void guion(const std::string& metodo, const std::string& camino, Respuesta respuesta);
  // Every request of that route without a script goes to `manejador`.
  void manejar(const std::string& metodo, const std::string& camino, Manejador manejador);

  // While held, every request (or only those of one route) is recorded
  // but waits for soltar() before its reply is chosen and sent.
  void retener(const std::string& metodo = {}, const std::string& camino = {});
  void soltar();

  std::vector<PeticionVista> peticiones() const;
  // Waits until at least `n` requests were recorded; false at `limite`.
  bool esperar_peticiones(std::size_t n, std::chrono::milliseconds limite = std::chrono::seconds(10)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace prueba
