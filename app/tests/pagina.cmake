# The page's tests live under app/tests, outside app/ui, whose every file the
# program carries. Its helpers that need no document run here under node's
# own test runner; the page in the real engine (pagina_motor_test.py) and in
# the real window (pagina_ventana_test.py) run with the window tests.
# modulos_ui.mjs lets node 18 read the page's .js files as ES modules.
find_program(VURNO_NODE NAMES node nodejs REQUIRED)
file(GLOB pruebas_pagina CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/pagina/*.test.mjs)
add_test(NAME pagina_ayudantes COMMAND ${VURNO_NODE} --import ./modulos_ui.mjs --test ${pruebas_pagina}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/pagina)
set_tests_properties(pagina_ayudantes PROPERTIES LABELS pagina TIMEOUT 120)
