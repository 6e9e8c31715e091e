# Its BASIC test runs two tiles through the worker pool: part of the ThreadSanitizer run.
set_tests_properties(${_name} PROPERTIES LABELS threads)
