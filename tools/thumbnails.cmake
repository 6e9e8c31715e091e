# The browser's fallback thumbnails, drawn at build time into the build's data folder.
add_executable(make_thumbnails ${PROJECT_SOURCE_DIR}/tools/thumbnails.cpp)
target_link_libraries(make_thumbnails PRIVATE machine mosaica_options stb)
set(_thumbnails_out ${PROJECT_BINARY_DIR}/data/thumbnails)
set(_thumbnails ${_thumbnails_out}/missing.png ${_thumbnails_out}/folder.png ${_thumbnails_out}/parent.png)
add_custom_command(OUTPUT ${_thumbnails}
  COMMAND make_thumbnails ${_thumbnails_out}
  DEPENDS make_thumbnails
  COMMENT "Drawing the fallback thumbnails"
  VERBATIM)
add_custom_target(thumbnails ALL DEPENDS ${_thumbnails})
install(FILES ${_thumbnails} DESTINATION ${MOSAICA_INSTALL_DATADIR}/thumbnails)
mosaica_install_built(${_thumbnails})
