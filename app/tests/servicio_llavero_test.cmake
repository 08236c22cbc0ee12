# Not in the ThreadSanitizer tree: GLib's and libsecret's own futex locks are
# invisible to it. Threads of the service are covered by servicio_test.
