target_link_libraries(${_name} PRIVATE platform_devsim platform_gralloc platform_hal_path)
