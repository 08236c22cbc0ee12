# A private Xvfb to capture from, with the test helpers that start and paint it.
set(apoyo ${CMAKE_SOURCE_DIR}/nucleo/tests/apoyo)
target_sources(${nombre} PRIVATE ${apoyo}/xvfb.cpp ${apoyo}/proceso.cpp ${apoyo}/pintor_x.cpp)
target_include_directories(${nombre} PRIVATE ${CMAKE_SOURCE_DIR}/nucleo/tests ${LIBYUV_INCLUDE})
