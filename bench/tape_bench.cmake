# The shipped game's tape (its build writes it) and the Sinclair ROMs of the dependency cache.
add_dependencies(${_name} crystal_caverns)
target_link_libraries(${_name} PRIVATE machine PkgConfig::LIBSPECTRUM)
find_program(MOSAICA_BENCH_SNAP2TZX snap2tzx)
target_compile_definitions(${_name} PRIVATE MOSAICA_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                            MOSAICA_SPECTRUM_ROMS="${MOSAICA_SPECTRUM_ROMS}"
                                            MOSAICA_SNAP2TZX="${MOSAICA_BENCH_SNAP2TZX}")
