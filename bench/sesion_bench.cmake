# The real web engine on a private Xvfb, with the rig the page's tests use.
pkg_check_modules(WEBKIT_BANCO REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
set(apoyo ${CMAKE_SOURCE_DIR}/nucleo/tests/apoyo)
target_sources(${nombre} PRIVATE ${apoyo}/xvfb.cpp ${apoyo}/proceso.cpp
  ${CMAKE_SOURCE_DIR}/app/tests/motor/motor_pagina.cpp)
target_include_directories(${nombre} PRIVATE ${CMAKE_SOURCE_DIR}/nucleo/tests ${CMAKE_SOURCE_DIR}/app/tests)
target_link_libraries(${nombre} PRIVATE PkgConfig::WEBKIT_BANCO)
target_compile_definitions(${nombre} PRIVATE VURNO_UI="${CMAKE_SOURCE_DIR}/app/ui"
  VURNO_BANCO_DATOS="${CMAKE_SOURCE_DIR}/bench/datos")
