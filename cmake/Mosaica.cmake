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
