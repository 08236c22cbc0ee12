# Each module folder under <lib>/src/ has a CMakeLists.txt of its own that adds
# its sources and dependencies to the folder's one static library; new modules
# join without touching a shared list, and get their layer in vurno_capas.
function(vurno_biblioteca nombre)
  add_library(${nombre} STATIC)
  # Whoever links the library sees all its modules; its own sources see only
  # their own module and the layers below (vurno_capas).
  target_include_directories(${nombre} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${nombre} PUBLIC Threads::Threads)
  file(GLOB modulos LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*)
  foreach(dir IN LISTS modulos)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# The layering order of a library's modules, lowest first, one CAPA per
# layer: vurno_capas(nucleo CAPA texto sistema CAPA protocolo ...). A module's
# sources are compiled against a view of src/ that holds only the module
# itself and the layers below, so an include that reaches up fails to build,
# and so does one between two modules of the same layer (the host and the
# viewer stay apart). A module not listed yet is left unchecked: it sees
# every module and every module sees it, with a warning until it gets its
# layer.
function(vurno_capas biblioteca)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set(vistas ${CMAKE_BINARY_DIR}/capas/${biblioteca})
  file(REMOVE_RECURSE ${vistas})
  file(GLOB carpetas LIST_DIRECTORIES true ${src}/*)
  set(todos "")
  foreach(dir IN LISTS carpetas)
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      get_filename_component(m ${dir} NAME)
      list(APPEND todos ${m})
    endif()
  endforeach()
  # Which layer each listed module is in.
  set(capa -1)
  set(listados "")
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "CAPA")
      math(EXPR capa "${capa} + 1")
    elseif(capa LESS 0)
      message(FATAL_ERROR "vurno_capas(${biblioteca}): \"${arg}\" antes de la primera CAPA")
    else()
      if(NOT arg IN_LIST todos)
        message(FATAL_ERROR "vurno_capas(${biblioteca}): no hay módulo ${src}/${arg}")
      endif()
      set(capa_de_${arg} ${capa})
      list(APPEND listados ${arg})
    endif()
  endforeach()
  set(sueltos ${todos})
  if(listados)
    list(REMOVE_ITEM sueltos ${listados})
  endif()
  foreach(m IN LISTS sueltos)
    message(WARNING "${src}/${m} no tiene capa en vurno_capas(${biblioteca}): queda sin comprobar")
  endforeach()
  # One view per listed module, and "todo" for unlisted modules and
  # generated sources.
  foreach(m IN LISTS listados)
    file(MAKE_DIRECTORY ${vistas}/modulos/${m})
    foreach(o IN LISTS todos)
      if(o STREQUAL m OR NOT DEFINED capa_de_${o} OR capa_de_${o} LESS capa_de_${m})
        file(CREATE_LINK ${src}/${o} ${vistas}/modulos/${m}/${o} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  file(MAKE_DIRECTORY ${vistas}/todo)
  foreach(m IN LISTS todos)
    file(CREATE_LINK ${src}/${m} ${vistas}/todo/${m} SYMBOLIC)
  endforeach()
  get_target_property(fuentes ${biblioteca} SOURCES)
  foreach(f IN LISTS fuentes)
    if(f MATCHES "^\\$<")
      continue()  # a generator expression, not a file
    endif()
    set(vista ${vistas}/todo)
    string(FIND "${f}" "${src}/" pos)
    if(pos EQUAL 0)
      string(LENGTH "${src}/" largo)
      string(SUBSTRING "${f}" ${largo} -1 resto)
      string(REGEX REPLACE "/.*" "" m "${resto}")
      if(DEFINED capa_de_${m})
        set(vista ${vistas}/modulos/${m})
      endif()
    endif()
    set_property(SOURCE ${f} APPEND PROPERTY INCLUDE_DIRECTORIES ${vista})
  endforeach()
endfunction()

# Shows that the views of vurno_capas hold: a source of module DESDE that
# includes INCLUYE, a header of a module it must not see, fails to compile
# on that header (test capas_<library>_<module>_no_ve_<other>), while the
# same source compiled as the header's own module does (capas_<library>_<other>_se_ve).
# The compiler runs on the library's include paths beside the view, so the
# one difference between the two runs is the view.
function(vurno_capa_prohibida biblioteca)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESDE;INCLUYE" "")
  if(NOT VURNO_PRUEBAS)
    return()
  endif()
  string(REGEX REPLACE "/.*" "" dueno "${arg_INCLUYE}")
  set(vistas ${CMAKE_BINARY_DIR}/capas/${biblioteca}/modulos)
  foreach(m IN ITEMS ${arg_DESDE} ${dueno})
    if(NOT IS_DIRECTORY ${vistas}/${m})
      message(FATAL_ERROR "vurno_capa_prohibida(${biblioteca}): ${m} no tiene capa en vurno_capas")
    endif()
  endforeach()
  set(nombre capas_${biblioteca}_${arg_DESDE})
  set(fuente ${CMAKE_BINARY_DIR}/capas/${biblioteca}/${arg_DESDE}_incluye_${dueno}.cpp)
  file(WRITE ${fuente} "// A source of ${arg_DESDE} that reaches into ${dueno}.\n#include \"${arg_INCLUYE}\"\n")
  # Not -I/usr/include: it would come before the C++ library's own headers,
  # which look for the C ones after them; the compiler searches it anyway.
  set(rutas "$<FILTER:$<TARGET_PROPERTY:${biblioteca},INCLUDE_DIRECTORIES>,EXCLUDE,^/usr/include/?$>")
  set(definiciones "$<FILTER:$<TARGET_PROPERTY:${biblioteca},COMPILE_DEFINITIONS>,INCLUDE,.>")
  set(compilar ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
      "$<$<BOOL:${rutas}>:-I$<JOIN:${rutas},$<SEMICOLON>-I>>" "$<$<BOOL:${definiciones}>:-D$<JOIN:${definiciones},$<SEMICOLON>-D>>")
  add_test(NAME ${nombre}_no_ve_${dueno} COMMAND ${compilar} -I${vistas}/${arg_DESDE} ${fuente} COMMAND_EXPAND_LISTS)
  string(REPLACE "." "\\." cabecera "${arg_INCLUYE}")
  set_tests_properties(${nombre}_no_ve_${dueno} PROPERTIES LABELS ${biblioteca}
    PASS_REGULAR_EXPRESSION "${cabecera}: No such file or directory")
  set(control capas_${biblioteca}_${dueno}_se_ve)
  if(NOT TEST ${control})
    add_test(NAME ${control} COMMAND ${compilar} -I${vistas}/${dueno} ${fuente} COMMAND_EXPAND_LISTS)
    set_tests_properties(${control} PROPERTIES LABELS ${biblioteca})
  endif()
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
  if(TARGET banco_cuentas)
    set(banco "${banco};VURNO_BANCO_CUENTAS=$<TARGET_FILE:banco_cuentas>")
  endif()
  foreach(fuente IN LISTS fuentes)
    get_filename_component(nombre ${fuente} NAME_WE)
    # The two-window suite makes its own namespaces; every other window test
    # gets one holding only loopback.
    if(nombre MATCHES "^extremo")
      add_test(NAME ${nombre} COMMAND ${VURNO_PYTHON_SISTEMA} ${fuente})
    else()
      add_test(NAME ${nombre} COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/ventana/sin_red ${VURNO_PYTHON_SISTEMA} ${fuente})
    endif()
    set_tests_properties(${nombre} PROPERTIES LABELS ventana TIMEOUT 600
      ENVIRONMENT "PYTHONPATH=${CMAKE_CURRENT_SOURCE_DIR}/tests;VURNO_PROGRAMA=$<TARGET_FILE:vurno>;VURNO_PAGINA_CONSTRUIDA=${VURNO_PAGINA_CONSTRUIDA};VURNO_ARTEFACTOS=${CMAKE_BINARY_DIR}/artefactos${banco}")
  endforeach()
endfunction()

# Fuzz targets: one tests/fuzz/<name>_fuzz.cpp per parser of outside input,
# seeds in tests/datos/corpus_<name>/. With VURNO_FUZZ (clang) each file is
# the libFuzzer program <name>_fuzz that scripts/fuzz runs; with the tests,
# a library's targets replay their seeds in <library>_corpus_test.
set(VURNO_FUZZ_COMUN ${CMAKE_CURRENT_LIST_DIR}/../nucleo/tests/fuzz)
function(vurno_fuzz biblioteca)
  file(GLOB objetivos CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  if(NOT objetivos)
    return()
  endif()
  set(apoyo ${VURNO_FUZZ_COMUN}/carpeta_de_trabajo.cpp)
  set(cabeceras ${VURNO_FUZZ_COMUN}/.. ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  if(VURNO_FUZZ)
    foreach(fuente IN LISTS objetivos)
      get_filename_component(nombre ${fuente} NAME_WE)
      add_executable(${nombre} ${fuente} ${apoyo} ${VURNO_FUZZ_COMUN}/principal.cpp)
      target_include_directories(${nombre} PRIVATE ${cabeceras})
      target_link_libraries(${nombre} PRIVATE ${biblioteca})
      target_link_options(${nombre} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY VURNO_OBJETIVOS_FUZZ ${nombre})
    endforeach()
  endif()
  if(VURNO_PRUEBAS)
    set(prueba ${biblioteca}_corpus_test)
    add_executable(${prueba} ${objetivos} ${apoyo} ${VURNO_FUZZ_COMUN}/corpus.cpp)
    target_include_directories(${prueba} PRIVATE ${cabeceras})
    target_link_libraries(${prueba} PRIVATE ${biblioteca} GTest::gtest)
    target_compile_definitions(${prueba} PRIVATE VURNO_DATOS_PRUEBA="${CMAKE_CURRENT_SOURCE_DIR}/tests/datos")
    gtest_discover_tests(${prueba} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${biblioteca} TIMEOUT 300)
  endif()
endfunction()
