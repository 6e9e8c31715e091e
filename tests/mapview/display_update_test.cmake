# The test's game is a real 48K Spectrum.
target_link_libraries(${_name} PRIVATE spectrum)
