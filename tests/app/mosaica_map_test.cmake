# Runs the command-line map maker, which must be built first.
add_dependencies(${_name} mosaica_map)
target_link_libraries(${_name} PRIVATE mapview_picture)
