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

# mosaica_layers(NAME "BUILDS_ON..." ...): the layer table, bottom to top. Each library (or
# program) of src/ with the libraries it builds on, all of them earlier rows, so the graph has no
# cycle. mosaica_library links a library to the libraries of its row; its sources may include the
# headers of those libraries and of everything below them, never those of any other library (the
# include_layers_test checks this).
function(mosaica_layers)
  set(_layers "")
  set(_rows "${ARGN}")  # quoted: a row building on nothing is an empty item
  while(_rows)
    list(POP_FRONT _rows _name _builds_on)
    separate_arguments(_builds_on)
    set(_reaches ${_builds_on})
    foreach(_below ${_builds_on})
      if(NOT _below IN_LIST _layers)
        message(FATAL_ERROR "Layer ${_name} builds on ${_below}, which has no earlier row "
                            "(a library builds only on the rows before its own)")
      endif()
      list(APPEND _reaches ${MOSAICA_LAYER_REACHES_${_below}})
    endforeach()
    list(REMOVE_DUPLICATES _reaches)
    list(APPEND _layers ${_name})
    set(MOSAICA_LAYER_BUILDS_ON_${_name} ${_builds_on} PARENT_SCOPE)
    set(MOSAICA_LAYER_REACHES_${_name} ${_reaches} PARENT_SCOPE)
    # Visible to the later rows of this call too.
    set(MOSAICA_LAYER_REACHES_${_name} ${_reaches})
  endwhile()
  set(MOSAICA_LAYERS ${_layers} PARENT_SCOPE)
endfunction()

# The sources (.cpp and .h) of a layer, for the include check; a layer takes each file once.
function(_mosaica_layer_files layer)
  if(NOT layer IN_LIST MOSAICA_LAYERS)
    message(FATAL_ERROR "${layer} has no row in the layer table (top-level CMakeLists.txt)")
  endif()
  set(_files "")
  foreach(_f ${ARGN})
    get_filename_component(_abs ${_f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND _files ${_abs})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY MOSAICA_LAYER_FILES_${layer} ${_files})
endfunction()

# Project libraries come from the layer table only; DEPS and PRIVATE_DEPS name outside ones.
function(_mosaica_outside_only name)
  foreach(_d ${ARGN})
    if(_d IN_LIST MOSAICA_LAYERS)
      message(FATAL_ERROR "${name} names ${_d} in DEPS: give it in ${name}'s row of the layer table")
    endif()
  endforeach()
endfunction()

# mosaica_library(NAME SOURCES... DEPS ... PRIVATE_DEPS ...): one static library per subsystem,
# linked to the libraries of its row in the layer table and to the outside libraries named here.
# A library named in MOSAICA_SHARED_LIBRARIES is built shared instead: the sanitizer presets do
# that for the Z80 core's library, whose instrumented code would otherwise be copied into each of
# some sixty test programs (gigabytes of disk). Only a library that links no static archive may
# be shared, or the archive's globals would exist twice.
function(mosaica_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  _mosaica_outside_only(${name} ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  _mosaica_layer_files(${name} ${ARG_SOURCES})
  set(_type STATIC)
  if(name IN_LIST MOSAICA_SHARED_LIBRARIES)
    set(_type SHARED)
  endif()
  add_library(${name} ${_type} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC mosaica_options ${MOSAICA_LAYER_BUILDS_ON_${name}} ${ARG_DEPS}
                        PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# mosaica_program(NAME SOURCES...): a program of src/, linked to the libraries of its row.
function(mosaica_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  _mosaica_layer_files(${name} ${ARG_SOURCES})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mosaica_options ${MOSAICA_LAYER_BUILDS_ON_${name}})
endfunction()

# Writes the layer table with every layer's files, which the include check reads.
function(mosaica_write_layer_table file)
  set(_text "# Written by cmake/Mosaica.cmake at configure time: the layer table and its files.\n")
  string(APPEND _text "set(LAYERS ${MOSAICA_LAYERS})\n")
  foreach(_layer ${MOSAICA_LAYERS})
    get_property(_files GLOBAL PROPERTY MOSAICA_LAYER_FILES_${_layer})
    string(APPEND _text "set(LAYER_${_layer}_REACHES ${MOSAICA_LAYER_REACHES_${_layer}})\n")
    string(APPEND _text "set(LAYER_${_layer}_FILES ${_files})\n")
  endforeach()
  file(WRITE ${file} "${_text}")
endfunction()

# Where tests write what a person should look at or listen to.
set(MOSAICA_TEST_OUTPUT ${PROJECT_BINARY_DIR}/test-output)

# Where `cmake --install` puts things. The program looks for its shipped data in share/mosaica
# beside its own folder, so these two stay fixed whatever the prefix.
set(MOSAICA_INSTALL_BINDIR bin)
set(MOSAICA_INSTALL_DATADIR share/mosaica)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# mosaica_install_built(FILES...): files made by the build that an install rule copies. Building
# the target `product` makes them all (scripts/run builds it), and `cmake --install` first checks
# that every one is there, so that an install from a partly built tree stops with a clear message
# before it writes anything (mosaica_write_install_check).
function(mosaica_install_built)
  set_property(GLOBAL APPEND PROPERTY MOSAICA_INSTALL_BUILT ${ARGN})
endfunction()

function(mosaica_write_install_check file)
  get_property(_built GLOBAL PROPERTY MOSAICA_INSTALL_BUILT)
  set(_text "# Written by the configure step: the build's files that the install copies.\n")
  string(APPEND _text "foreach(_file IN ITEMS")
  foreach(_f ${_built})
    string(APPEND _text " \"${_f}\"")
  endforeach()
  string(APPEND _text ")\n  if(NOT EXISTS \"\${_file}\")\n    message(FATAL_ERROR \"Mosaica is not fully built in ")
  string(APPEND _text "${PROJECT_BINARY_DIR}: \${_file} is missing. Nothing was installed. Build everything the ")
  string(APPEND _text "install needs first: bash scripts/run, or cmake --build ${PROJECT_BINARY_DIR} --target product\")\n")
  string(APPEND _text "  endif()\nendforeach()\n")
  file(GENERATE OUTPUT ${file} CONTENT "${_text}")
endfunction()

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
