# The export thread: part of the ThreadSanitizer run.
set_tests_properties(${_name} PROPERTIES LABELS threads)
