// The core error record's debug text needs texto_citado, whose file has not
// landed yet; weak, so the real one replaces it without a clash.
#include <string>
#include <string_view>

namespace nucleo {
__attribute__((weak)) std::string texto_citado(std::string_view texto) { return "\"" + std::string(texto) + "\""; }
}  // namespace nucleo
