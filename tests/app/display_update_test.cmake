# Frame jobs copy screens into the view on the worker threads: part of the ThreadSanitizer run.
set_tests_properties(${_name} PROPERTIES LABELS threads)
