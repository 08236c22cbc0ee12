#pragma once
// In-memory stand-ins for the keyring and the account transport, for the
// commands' tests: they record what they were asked and answer what the
// test set, failures included.
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cuenta/llavero.hpp"
#include "cuenta/transporte.hpp"

namespace prueba {

class LlaveroMemoria : public app::Llavero {
 public:
  std::optional<app::Secreto> leer(std::string_view clave, std::stop_token = {}) override;
  tl::expected<void, std::string> guardar(std::string_view clave, std::string_view valor,
                                          std::stop_token = {}) override;
  void borrar(std::string_view clave, std::stop_token = {}) override;

  // Every later store fails with this sentence (none: stores work again).
  void fallar_guardar(std::optional<std::string> frase);
  std::optional<std::string> valor(const std::string& clave) const;
  void poner(const std::string& clave, const std::string& valor);
  std::map<std::string, std::string> todo() const;
  int lecturas() const;

 private:
  mutable std::mutex m_;
  std::map<std::string, std::string> entradas_;
  std::optional<std::string> falla_;
  int lecturas_ = 0;
};

// What a request carried, secrets in clear for the test to compare.
struct PeticionAnotada {
  app::Metodo metodo = app::Metodo::Post;
  std::string url;
  bool aceptar_json = true;
  std::optional<std::string> credencial;
  std::optional<std::string> turno;
  std::optional<std::string> cuerpo;
};

class TransporteFalso : public app::TransporteCuenta {
 public:
  // Replies are taken in order; with none left, 200 "{}".
  void responder(app::ResultadoHttp resultado);
  void responder(long estado, std::string cuerpo);
  app::ResultadoHttp enviar(const app::PeticionCuenta& peticion, std::stop_token parada) override;
  std::vector<PeticionAnotada> peticiones() const;

 private:
  mutable std::mutex m_;
  std::deque<app::ResultadoHttp> respuestas_;
  std::vector<PeticionAnotada> vistas_;
};

}  // namespace prueba
