# Runs the shipped game from its built snapshot, with the addresses of its generated header;
# pictures of its screens go to the test output folder.
add_dependencies(${_name} crystal_caverns)
target_link_libraries(${_name} PRIVATE crystal_caverns_symbols screen_picture)
