// libFuzzer entry of one target program: the single target linked into it.
#include <cstring>
#include <string>

#include "fuzz/objetivo.hpp"

namespace {

const prueba::fuzz::Objetivo& unico() {
  static const prueba::fuzz::Objetivo& o = prueba::fuzz::objetivos().at(0);
  return o;
}

}  // namespace

// The target's own input bound, unless the command line gives one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
  static std::string opcion = "-max_len=" + std::to_string(unico().largo_maximo);
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(opcion.data());
  args.push_back(nullptr);
  *argv = args.data();
  ++*argc;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t n) {
  if (n <= unico().largo_maximo) unico().probar(datos, n);
  return 0;
}
