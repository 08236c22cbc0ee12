find_package(OpenSSL REQUIRED)
target_link_libraries(${nombre} PRIVATE OpenSSL::Crypto)
target_compile_definitions(${nombre} PRIVATE VURNO_FUENTES_UI="${CMAKE_SOURCE_DIR}/app/ui"
  SERVIDOR_POR_OMISION_ESPERADO="${VURNO_SERVIDOR_POR_OMISION}")
