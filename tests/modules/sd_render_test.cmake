# Draws in a real GL window: the map renderer and its GL loader. One window on the X server at a
# time: a program's window opening while another test's closes can find the server resetting.
target_link_libraries(${_name} PRIVATE mapview glad)
set_tests_properties(${_name} PROPERTIES RESOURCE_LOCK display)
