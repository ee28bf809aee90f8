target_link_libraries(${_name} PRIVATE devsim_static platform_gralloc platform_hal_path)
