# The learning benchmark runs the shipped game as a learned game and on a plain machine.
target_link_libraries(${_name} PRIVATE learning spectrum framework app_files)
add_dependencies(${_name} crystal_caverns)
