# The export thread: part of the ThreadSanitizer run.
set_tests_properties(${_name} PROPERTIES LABELS threads)
target_link_libraries(${_name} PRIVATE glad)
