# scripts/run builds the program and what it reads at run time, and nothing else: the targets its
# build line names must need no test or benchmark, and must make the shipped game, its picture,
# the fallback thumbnails and the data folder. Run with -DSOURCE_DIR, -DBINARY_DIR, -DNINJA.
file(STRINGS ${SOURCE_DIR}/scripts/run build_lines REGEX "scripts/build")
list(LENGTH build_lines count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "scripts/run should build once, found: ${build_lines}")
endif()
# The arguments after --target; without one the build makes everything.
set(targets all)
if(build_lines MATCHES "--target +([^#]+)")
  string(STRIP "${CMAKE_MATCH_1}" named)
  separate_arguments(targets UNIX_COMMAND "${named}")
endif()
execute_process(COMMAND ${NINJA} -C ${BINARY_DIR} -t commands ${targets}
                OUTPUT_VARIABLE commands RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ninja could not list the commands for ${targets}")
endif()
foreach(needed "crystal_caverns_pack" "snapshot_png" "make_thumbnails" "Roboto-Medium.ttf" "-o mosaica"
       "-o mosaica-map" "rsvg-convert" "mosaica.6.gz")
  string(FIND "${commands}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "scripts/run (targets ${targets}) does not build ${needed}")
  endif()
endforeach()
foreach(unwanted "-o tests/" "-o bench/" "gtest")
  string(FIND "${commands}" "${unwanted}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "scripts/run (targets ${targets}) also builds tests or benchmarks (${unwanted})")
  endif()
endforeach()
message(STATUS "scripts/run builds ${targets}: the program and its data only")
