#pragma once
// A call the server pushes on the registration ("LLAMADA <n>[ desatendido[
// <permit>]]"), and the call threads "vurno-llamada" that answer calls.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace encuentro {

inline constexpr std::string_view kPrefijoLlamada = "LLAMADA ";
inline constexpr const char* kNombreHiloLlamada = "vurno-llamada";
// A server that pushes calls faster than they end gets no more threads.
inline constexpr std::size_t kLlamadasALaVez = 4;

struct Llamada {
  std::uint64_t numero = 0;
  bool desatendido = false;
  std::optional<std::string> extra;  // the permit of an unattended company call

  bool operator==(const Llamada&) const = default;
};

// The whole pushed text; none for anything that is not a well-formed call.
std::optional<Llamada> leer_llamada(std::string_view texto);

// The running call threads, at most `maximo` at once. Dropping it joins
// them all (they end soon once the service's stop flag is set).
class HilosLlamada {
 public:
  explicit HilosLlamada(std::size_t maximo = kLlamadasALaVez) : maximo_(maximo) {}
  ~HilosLlamada();
  HilosLlamada(const HilosLlamada&) = delete;
  HilosLlamada& operator=(const HilosLlamada&) = delete;

  // False, and nothing runs, when `maximo` are still running.
  bool lanzar(std::function<void()> cuerpo);

 private:
  struct Hilo {
    std::thread hilo;
    std::shared_ptr<std::atomic<bool>> acabado;
  };
  std::mutex m_;
  std::vector<Hilo> hilos_;
  std::size_t maximo_;
};

}  // namespace encuentro
