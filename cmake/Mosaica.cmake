# Project-wide compile settings and the helpers every subsystem uses.

add_library(mosaica_options INTERFACE)
target_compile_options(mosaica_options INTERFACE -Wall -Wextra)
if(MOSAICA_WERROR)
  target_compile_options(mosaica_options INTERFACE -Werror)
endif()
if(MOSAICA_SANITIZE)
  string(REPLACE ";" "," _san "${MOSAICA_SANITIZE}")
  target_compile_options(mosaica_options INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer)
  target_link_options(mosaica_options INTERFACE -fsanitize=${_san})
  if("undefined" IN_LIST MOSAICA_SANITIZE)
    target_compile_options(mosaica_options INTERFACE -fno-sanitize-recover=undefined)
  endif()
endif()

if(MOSAICA_FUZZ)
  # Coverage for libFuzzer in every library; only the fuzz targets link its driver.
  target_compile_options(mosaica_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# mosaica_library(NAME SOURCES... DEPS ...): one static library per subsystem.
function(mosaica_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC mosaica_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Where tests write what a person should look at or listen to.
set(MOSAICA_TEST_OUTPUT ${PROJECT_BINARY_DIR}/test-output)

# Where `cmake --install` puts things. The program looks for its shipped data in share/mosaica
# beside its own folder, so these two stay fixed whatever the prefix.
set(MOSAICA_INSTALL_BINDIR bin)
set(MOSAICA_INSTALL_DATADIR share/mosaica)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# mosaica_install_system_file(SOURCE DESTINATION NAME): a file that Mosaica ships but that comes
# from another Debian package (the font, the free ROM). A plain install copies it; the Debian
# package links to the other package's file instead (component system_links) and depends on it.
function(mosaica_install_system_file)
  cmake_parse_arguments(ARG "" "SOURCE;DESTINATION;NAME" "" ${ARGN})
  install(FILES ${ARG_SOURCE} DESTINATION ${ARG_DESTINATION} RENAME ${ARG_NAME} COMPONENT bundled)
  set(_link ${PROJECT_BINARY_DIR}/system_links/${ARG_DESTINATION}/${ARG_NAME})
  get_filename_component(_dir ${_link} DIRECTORY)
  file(MAKE_DIRECTORY ${_dir})
  file(CREATE_LINK ${ARG_SOURCE} ${_link} SYMBOLIC)
  install(FILES ${_link} DESTINATION ${ARG_DESTINATION} COMPONENT system_links EXCLUDE_FROM_ALL)
endfunction()
