# The differential test runs Debian's libz80ex (a test-only dependency) beside the core.
target_link_libraries(${_name} PRIVATE /usr/lib/x86_64-linux-gnu/libz80ex.a)
