# The page's helpers that need no document run under node's own test runner.
find_program(VURNO_NODE NAMES node nodejs REQUIRED)
file(GLOB pruebas_pagina CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/pruebas/*.test.mjs)
add_test(NAME pagina_ayudantes COMMAND ${VURNO_NODE} --test ${pruebas_pagina}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/ui)
set_tests_properties(pagina_ayudantes PROPERTIES LABELS pagina TIMEOUT 120)
