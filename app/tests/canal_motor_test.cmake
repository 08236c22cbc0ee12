# The real web engine on a private X server, with the window's bridge and
# the web process's extension where the build put it.
pkg_check_modules(WEBKIT_PRUEBA REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
target_sources(${nombre} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/motor/motor_pagina.cpp)
target_link_libraries(${nombre} PRIVATE PkgConfig::WEBKIT_PRUEBA nucleo_apoyo)
target_compile_definitions(${nombre} PRIVATE VURNO_UI="${CMAKE_CURRENT_SOURCE_DIR}/ui")
set(VURNO_ETIQUETAS pagina)
