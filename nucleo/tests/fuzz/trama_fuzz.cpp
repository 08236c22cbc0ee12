// libFuzzer entry for the frame reader and the body decoder (scripts/fuzz).
#include "apoyo/fuzz_trama.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  prueba::probar_trama(datos, n);
  return 0;
}
