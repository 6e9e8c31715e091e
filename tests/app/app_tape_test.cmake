# The shipped game's tape, written by its build.
add_dependencies(${_name} crystal_caverns)
