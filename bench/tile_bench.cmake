# The tile benchmark runs real Spectrum48 tiles through the scheduler: a busy program, and the
# shipped game through its module.
target_link_libraries(${_name} PRIVATE spectrum framework app_files modules crystal_caverns_symbols)
add_dependencies(${_name} crystal_caverns)
