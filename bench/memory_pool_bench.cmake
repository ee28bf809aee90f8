target_link_libraries(${_name} PRIVATE platform_parameter)
