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
# may add what that test alone needs (labels, libraries, environment).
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
    # A list given through gtest_discover_tests' PROPERTIES loses all but
    # its first item, so the labels are set by a script read after the
    # discovered tests.
    gtest_discover_tests(${nombre} DISCOVERY_TIMEOUT 60 TEST_LIST ${nombre}_pruebas
      PROPERTIES TIMEOUT 300)
    set(etiquetas ${CMAKE_CURRENT_BINARY_DIR}/${nombre}_etiquetas.cmake)
    file(WRITE ${etiquetas} "if(${nombre}_pruebas)\n  set_tests_properties(\${${nombre}_pruebas} PROPERTIES LABELS \"${biblioteca};${VURNO_ETIQUETAS}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${etiquetas})
  endforeach()
endfunction()
