# The tile benchmark runs real Spectrum48 tiles through the scheduler.
target_link_libraries(${_name} PRIVATE spectrum framework app_files)
