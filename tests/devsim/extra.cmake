target_link_libraries(${_name}_tests PRIVATE platform_devsim platform_gralloc)
