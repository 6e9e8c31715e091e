# Runs tiles on the worker pool: part of the ThreadSanitizer run.
set_tests_properties(${_name} PROPERTIES LABELS threads)
