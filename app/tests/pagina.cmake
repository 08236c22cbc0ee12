# The page's tests live here, outside app/ui, whose every file the program
# carries. The page's helpers that need no document run under node's own test runner;
# the page itself runs in the real web engine (WebKitGTK's MiniBrowser under
# a private Xvfb, through WebKitWebDriver) against a double of the bridge.
find_program(VURNO_NODE NAMES node nodejs REQUIRED)
file(GLOB pruebas_pagina CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/pagina/*.test.mjs)
add_test(NAME pagina_ayudantes COMMAND ${VURNO_NODE} --test ${pruebas_pagina}
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/pagina)
set_tests_properties(pagina_ayudantes PROPERTIES LABELS pagina TIMEOUT 120)

find_program(VURNO_PYTHON NAMES python3 REQUIRED)
find_program(VURNO_XVFB NAMES Xvfb REQUIRED)
find_program(VURNO_WEBDRIVER NAMES WebKitWebDriver REQUIRED)
find_program(VURNO_MINIBROWSER NAMES MiniBrowser REQUIRED NO_DEFAULT_PATH
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/webkit2gtk-4.1)
add_test(NAME pagina_motor
  COMMAND ${VURNO_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/pagina/motor/pagina_motor.py
          ${CMAKE_CURRENT_BINARY_DIR}/capturas-pagina)
set_tests_properties(pagina_motor PROPERTIES LABELS pagina TIMEOUT 300
  ENVIRONMENT "VURNO_MINIBROWSER=${VURNO_MINIBROWSER}")

# In a test build with automation the page also runs inside the real window.
if(VURNO_AUTOMATIZACION AND TARGET vurno)
  find_program(VURNO_XDOTOOL NAMES xdotool REQUIRED)
  add_test(NAME pagina_ventana
    COMMAND ${VURNO_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/pagina/motor/ventana_real.py
            $<TARGET_FILE:vurno> ${CMAKE_CURRENT_BINARY_DIR}/capturas-ventana)
  set_tests_properties(pagina_ventana PROPERTIES LABELS pagina TIMEOUT 300)
endif()
