# The differential test runs Debian's libz80ex (a test-only dependency) beside the core.
target_link_libraries(${_name} PRIVATE z80ex)
