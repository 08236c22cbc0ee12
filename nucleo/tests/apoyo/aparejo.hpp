#pragma once
// A test whose rig (X server, STUN server, namespaces, root) is missing skips
// on a developer's machine but fails under CI=true, so CI can never be green
// with those tests left out.
#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

namespace prueba {

inline bool en_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string_view(ci) == "true";
}

}  // namespace prueba

// Returns from the test body (or SetUp): a failure under CI, else a skip.
#define SALTAR_SIN_APAREJO(motivo)                               \
  do {                                                           \
    if (::prueba::en_ci()) {                                     \
      FAIL() << "falta el aparejo de la prueba: " << (motivo);   \
    } else {                                                     \
      GTEST_SKIP() << (motivo);                                  \
    }                                                            \
  } while (0)
