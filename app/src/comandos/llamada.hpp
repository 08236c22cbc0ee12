#pragma once
// One call of the page: a command name, its JSON arguments and the handle
// that answers it.
#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace app {

using Json = nlohmann::ordered_json;

// What the page's call gets: its reply, or its failure (a sentence, or an
// object such as the failure record of `conectar`).
struct Contestacion {
  bool exito = false;
  Json valor;
};

inline constexpr const char* FRASE_SIN_RESPUESTA = "Error interno: el comando terminó sin responder.";

// Answers exactly once, from any thread: the first answer goes to the page,
// later ones are dropped, and the last copy dropped unanswered answers an
// internal error so the page never waits forever.
class Respuesta {
 public:
  using Entrega = std::function<void(Contestacion)>;

  Respuesta() = default;
  explicit Respuesta(Entrega entrega);

  void responder(Json valor);
  void fallar(Json error);
  // True when this answer was the first one.
  bool contestar(Contestacion c);
  bool respondida() const;

 private:
  struct Compartida {
    Entrega entrega;
    std::atomic<bool> hecha{false};
    ~Compartida();
  };
  std::shared_ptr<Compartida> c_;
};

struct Llamada {
  std::string nombre;
  Json argumentos = Json::object();
  Respuesta respuesta;
};

}  // namespace app
