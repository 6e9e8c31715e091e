# The renderer itself, and the map view tests' game, window and decoder.
target_link_libraries(${_name} PRIVATE mapview)
target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/mapview)
