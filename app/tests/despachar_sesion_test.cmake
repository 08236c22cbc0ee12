set(VURNO_ETIQUETAS hilos)
target_include_directories(${nombre} PRIVATE ${CMAKE_SOURCE_DIR}/nucleo/tests)
target_link_libraries(${nombre} PRIVATE nucleo_apoyo)
