# Runs a real game's tiles on the worker pool, play moving between them: part of the
# ThreadSanitizer run.
set_tests_properties(${_name} PROPERTIES LABELS threads)
