target_link_libraries(${nombre} PRIVATE nucleo_apoyo)
target_include_directories(${nombre} PRIVATE ${CMAKE_SOURCE_DIR}/nucleo/tests)
target_compile_definitions(${nombre} PRIVATE SERVIDOR_POR_OMISION_ESPERADO="${VURNO_SERVIDOR_POR_OMISION}")
