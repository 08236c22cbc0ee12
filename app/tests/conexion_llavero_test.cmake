# Not in the ThreadSanitizer tree: GLib's and libsecret's own futex locks are
# invisible to it. The connect flow's threads are covered by conexion_test.
target_include_directories(${nombre} PRIVATE ${CMAKE_SOURCE_DIR}/nucleo/tests)
target_link_libraries(${nombre} PRIVATE nucleo_apoyo)
