# The bombs come from the tests' packing helpers (zlib, libbz2); the reference reads through libspectrum.
target_sources(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/packing.cpp)
target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(${_name} PRIVATE machine PkgConfig::LIBSPECTRUM ZLIB::ZLIB BZip2::BZip2)
