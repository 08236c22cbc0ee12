# The look-ups wait on the network run time's threads.
set(VURNO_ETIQUETAS hilos)
