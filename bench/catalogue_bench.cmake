target_link_libraries(${_name} PRIVATE browser PkgConfig::LIBSPECTRUM)
