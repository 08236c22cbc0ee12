#pragma once
// Host events toward the page: each `SucesoAnfitrion` becomes one
// "anfitrion" event whose payload is a compact JSON object.
#include <string>
#include <string_view>

#include "anfitrion/suceso.hpp"

namespace app {

inline constexpr std::string_view EVENTO_ANFITRION = "anfitrion";

// Sends a named event with a JSON payload to every page of the program.
// Callable from any thread; a failure to deliver is the emitter's to drop.
class EmisorEventos {
 public:
  virtual ~EmisorEventos() = default;
  virtual void emitir(std::string_view nombre, std::string carga_json) = 0;
};

// The payload: `tipo` first, then the event's texts in its own order.
std::string evento_anfitrion(const nucleo::SucesoAnfitrion& suceso);

// The body of the host event sink; reads and changes nothing of `Estado`.
void emitir_evento_anfitrion(EmisorEventos& emisor, const nucleo::SucesoAnfitrion& suceso);

}  // namespace app
