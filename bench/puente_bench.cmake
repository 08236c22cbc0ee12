# The rendezvous test server and its client helpers, from the tests.
set(apoyo ${CMAKE_SOURCE_DIR}/encuentro/tests/apoyo)
target_sources(${nombre} PRIVATE ${apoyo}/servidor_encuentro.cpp ${apoyo}/certificados.cpp ${apoyo}/cliente_prueba.cpp)
target_include_directories(${nombre} PRIVATE ${CMAKE_SOURCE_DIR}/encuentro/tests)
