# Runs the shipped game's module with the addresses of the game's generated header.
target_link_libraries(${_name} PRIVATE crystal_caverns_symbols)
add_dependencies(${_name} crystal_caverns)
