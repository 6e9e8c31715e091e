# The reference core, Debian's libz80ex, runs in the same process.
target_link_libraries(${_name} PRIVATE machine /usr/lib/x86_64-linux-gnu/libz80ex.a)
