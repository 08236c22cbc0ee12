set(VURNO_ETIQUETAS hilos)
# Until the core error's debug text lands with its own file.
target_sources(${nombre} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/provisional/texto_citado.cpp)
