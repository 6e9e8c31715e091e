# Builds its pictures with zlib's compressor and checksum.
find_package(ZLIB REQUIRED)
target_link_libraries(${_name} PRIVATE ZLIB::ZLIB)
