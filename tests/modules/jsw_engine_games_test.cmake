# Plays whole games on the worker pool (a ThreadSanitizer run), found through the catalogue.
target_link_libraries(${_name} PRIVATE browser)
set_tests_properties(${_name} PROPERTIES LABELS threads)
set_tests_properties(${_name} PROPERTIES RESOURCE_LOCK data_beside_tests)
