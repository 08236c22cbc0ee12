# Each module folder under <lib>/src/ has a CMakeLists.txt of its own that adds
# its sources and dependencies to the folder's one static library; new modules
# join without touching a shared list.
function(vurno_biblioteca nombre)
  add_library(${nombre} STATIC)
  target_include_directories(${nombre} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${nombre} PUBLIC Threads::Threads)
  file(GLOB modulos LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*)
  foreach(dir IN LISTS modulos)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# One test program per tests/*_test.cpp; a tests/<name>.cmake beside a test
# may add what that test alone needs (its label, libraries, environment).
# Tests labelled "hilos" also run in the ThreadSanitizer tree.
function(vurno_pruebas biblioteca)
  if(NOT VURNO_PRUEBAS)
    return()
  endif()
  file(GLOB fuentes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB apoyo CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/apoyo/*.cpp)
  if(apoyo)
    add_library(${biblioteca}_apoyo STATIC ${apoyo})
    target_include_directories(${biblioteca}_apoyo PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${biblioteca}_apoyo PUBLIC ${biblioteca} GTest::gtest GTest::gmock)
  endif()
  foreach(fuente IN LISTS fuentes)
    get_filename_component(nombre ${fuente} NAME_WE)
    add_executable(${nombre} ${fuente})
    target_link_libraries(${nombre} PRIVATE ${biblioteca} GTest::gtest_main GTest::gmock)
    target_include_directories(${nombre} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    if(apoyo)
      target_link_libraries(${nombre} PRIVATE ${biblioteca}_apoyo)
    endif()
    target_compile_definitions(${nombre} PRIVATE VURNO_DATOS_PRUEBA="${CMAKE_CURRENT_SOURCE_DIR}/tests/datos")
    set(VURNO_ETIQUETAS "")
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${nombre}.cmake)
      include(${CMAKE_CURRENT_SOURCE_DIR}/tests/${nombre}.cmake)
    endif()
    # One label per test: discovery writes property values unquoted, so a
    # list would split into bogus properties.
    set(etiqueta ${biblioteca})
    if(VURNO_ETIQUETAS)
      set(etiqueta ${VURNO_ETIQUETAS})
    endif()
    gtest_discover_tests(${nombre} DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${etiqueta} TIMEOUT 300)
  endforeach()
endfunction()

# Window tests: one Python program per tests/*_test.py, run with the
# system's Python (python3-selenium) against the test build of `vurno`.
function(vurno_pruebas_ventana)
  if(NOT VURNO_PRUEBAS OR NOT VURNO_AUTOMATIZACION OR NOT TARGET vurno)
    return()
  endif()
  find_program(VURNO_PYTHON_SISTEMA python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  file(GLOB fuentes CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.py)
  set(banco "")
  if(TARGET banco_extremo)
    set(banco ";VURNO_BANCO_EXTREMO=$<TARGET_FILE:banco_extremo>")
  endif()
  foreach(fuente IN LISTS fuentes)
    get_filename_component(nombre ${fuente} NAME_WE)
    add_test(NAME ${nombre} COMMAND ${VURNO_PYTHON_SISTEMA} ${fuente})
    set_tests_properties(${nombre} PROPERTIES LABELS ventana TIMEOUT 600
      ENVIRONMENT "PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}/tests;VURNO_PROGRAMA=$<TARGET_FILE:vurno>;VURNO_PAGINA_CONSTRUIDA=${VURNO_PAGINA_CONSTRUIDA};VURNO_ARTEFACTOS=${CMAKE_BINARY_DIR}/artefactos${banco}")
  endforeach()
endfunction()
