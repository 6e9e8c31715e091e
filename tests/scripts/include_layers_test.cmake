# The layers hold: every source file of src/ belongs to exactly one library of the layer table,
# and no file includes a header of a library that its own library does not build on (directly or
# through the libraries below). Run with -DSOURCE_DIR and -DTABLE (the build's layer_table.cmake,
# written from the table in the top-level CMakeLists.txt).
cmake_minimum_required(VERSION 3.25)
include(${TABLE})
set(src ${SOURCE_DIR}/src)
set(faults "")

# The library of each listed file, by its path below src/.
foreach(layer ${LAYERS})
  foreach(file ${LAYER_${layer}_FILES})
    file(RELATIVE_PATH rel ${src} ${file})
    if(DEFINED owner_${rel})
      list(APPEND faults "src/${rel} is listed in both ${owner_${rel}} and ${layer}")
    endif()
    set(owner_${rel} ${layer})
  endforeach()
endforeach()

# A file nobody lists is not built, or its header belongs to no layer.
file(GLOB_RECURSE present RELATIVE ${src} ${src}/*.cpp ${src}/*.h)
foreach(rel ${present})
  if(NOT DEFINED owner_${rel})
    list(APPEND faults "src/${rel} is in no library: add it to the SOURCES of its library")
  endif()
endforeach()

foreach(rel ${present})
  if(NOT DEFINED owner_${rel})
    continue()
  endif()
  set(layer ${owner_${rel}})
  get_filename_component(dir ${rel} DIRECTORY)
  file(STRINGS ${src}/${rel} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    # Paths are written from src/ ("framework/tile.h"); a bare name may sit beside the file.
    # Anything else (a generated header of the build) belongs to no layer.
    if(EXISTS ${src}/${header})
      set(target ${header})
    elseif(EXISTS ${src}/${dir}/${header})
      set(target ${dir}/${header})
    else()
      continue()
    endif()
    if(NOT DEFINED owner_${target})
      continue()  # reported above
    endif()
    set(other ${owner_${target}})
    if(NOT other STREQUAL layer AND NOT other IN_LIST LAYER_${layer}_REACHES)
      list(APPEND faults "src/${rel} (${layer}) includes ${header} of ${other}, which ${layer} does not build on")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "The layers do not hold:\n  ${text}")
endif()
list(LENGTH present count)
message(STATUS "${count} files of src/, each in one library, none including a header above its library")
