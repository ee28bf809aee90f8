target_link_libraries(${_name}_tests PRIVATE devsim_static platform_gralloc)
