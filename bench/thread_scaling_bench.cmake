# The fake pool buffer of the tests stands for the pool buffer.
target_include_directories(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common)
target_link_libraries(${_name} PRIVATE platform_parameter devsim_static platform_gralloc platform_hal_path)
