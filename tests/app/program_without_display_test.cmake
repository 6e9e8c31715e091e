# Starts the real program, which must be built first.
add_dependencies(${_name} mosaica)
