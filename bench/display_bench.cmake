# The view's display update and the renderer in a real window, with real games' tiles.
target_link_libraries(${_name} PRIVATE mapview modules spectrum)
target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/mapview)
add_dependencies(${_name} data_folder crystal_caverns)
