# The page's test scripts, run from their source folder.
target_compile_definitions(${nombre} PRIVATE VURNO_PRUEBAS_UI="${CMAKE_CURRENT_SOURCE_DIR}/ui/pruebas")
