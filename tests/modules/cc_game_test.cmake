target_link_libraries(${_name} PRIVATE crystal_caverns_symbols)
add_dependencies(${_name} crystal_caverns)
set_tests_properties(${_name} PROPERTIES LABELS threads)
