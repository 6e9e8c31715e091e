# The installed program: `cmake --install` into a fresh prefix (every preset; in release builds
# also from a tree built only as scripts/run builds it), and the Debian
# package built, checked with lintian and started under Xvfb (release builds, the ones packaged).
# The release build also builds a fresh tree as the README's first command does, and installs that.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_test(NAME install_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
else()
  add_test(NAME install_test COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${PROJECT_BINARY_DIR})
endif()
set_tests_properties(install_test PROPERTIES TIMEOUT 600)
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_test(NAME package_test
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
                   ${MOSAICA_TEST_OUTPUT})
  # Its window takes the keyboard focus like the App tests' windows: one window at a time.
  set_tests_properties(package_test PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77 RESOURCE_LOCK display)
endif()
