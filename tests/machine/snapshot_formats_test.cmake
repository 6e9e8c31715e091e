# libspectrum writes the fixtures for machines snapconv cannot convert to (a +3, a +2A).
target_link_libraries(${_name} PRIVATE PkgConfig::LIBSPECTRUM)
