# The reference core, Debian's libz80ex, runs in the same process.
target_link_libraries(${_name} PRIVATE machine z80ex)
# Its workloads include the shipped game, from its built snapshot, on a real Spectrum48 tile.
target_link_libraries(${_name} PRIVATE spectrum framework app_files crystal_caverns_symbols)
add_dependencies(${_name} crystal_caverns)
target_compile_definitions(${_name} PRIVATE MOSAICA_BINARY_DIR="${PROJECT_BINARY_DIR}")
