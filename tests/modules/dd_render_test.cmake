# Draws in a real GL window: the map renderer and its GL loader.
target_link_libraries(${_name} PRIVATE mapview glad)
