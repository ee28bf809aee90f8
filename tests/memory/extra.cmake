target_link_libraries(${_name}_tests PRIVATE platform_devsim platform_gralloc platform_parameter platform_hal_path
                      platform_hitrace)
