#pragma once
// The system clipboard as a session sees it: one text to read and write.
// The host's watcher and the viewer's clipboard thread both go through it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace nucleo {

// Texts of 1 byte to 1 MiB travel; longer ones are neither sent nor applied.
inline constexpr std::size_t LIMITE_TEXTO = 1048576;

struct TiemposPortapapeles {
  // Wait for a peer's text; also the period of the local clipboard reads.
  std::chrono::milliseconds espera_remota{300};
  // Another program's answer to one clipboard request; after it, busy.
  std::chrono::milliseconds respuesta{1000};
  // A whole answer in steps (each within `respuesta`): a holder whose steps
  // never end does not keep the reader, and the session's end, waiting.
  std::chrono::milliseconds por_pasos{5000};
};

enum class FalloPortapapeles {
  Vacio,       // nobody holds the clipboard
  SinTexto,    // what it holds is not text
  Ocupado,     // its holder did not answer in time
  Conversion,  // the answer was broken, or the clipboard connection is gone
};

using LecturaPortapapeles = tl::expected<std::string, FalloPortapapeles>;

class AccesoPortapapeles {
 public:
  virtual ~AccesoPortapapeles() = default;
  // A change counter of the clipboard where the system keeps one.
  virtual std::optional<std::uint64_t> contador() = 0;
  // A text longer than LIMITE_TEXTO comes back cut to LIMITE_TEXTO + 1
  // bytes: enough to know it is too long, never held whole.
  virtual LecturaPortapapeles leer_texto() = 0;
  virtual bool escribir_texto(const std::string& texto) = 0;
};

// Opens the system clipboard; null when it cannot.
using FabricaPortapapeles = std::function<std::unique_ptr<AccesoPortapapeles>()>;

}  // namespace nucleo
