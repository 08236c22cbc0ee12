set(VURNO_ETIQUETAS hilos)
set_source_files_properties(${fuente} PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
