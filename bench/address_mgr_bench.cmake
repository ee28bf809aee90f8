target_link_libraries(${_name} PRIVATE platform_hal_path)
