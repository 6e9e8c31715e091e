# The program's map picture export, and the map view tests' game.
target_link_libraries(${_name} PRIVATE app mapview)
target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/mapview)
