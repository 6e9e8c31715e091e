# Plays whole games found through the catalogue, which reads the data folder beside the tests.
target_link_libraries(${_name} PRIVATE browser)
set_tests_properties(${_name} PROPERTIES RESOURCE_LOCK data_beside_tests)
