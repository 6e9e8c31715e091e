# The shipped game's tape and snapshot, and the addresses of its generated header.
add_dependencies(${_name} crystal_caverns)
target_link_libraries(${_name} PRIVATE crystal_caverns_symbols)
