target_link_libraries(${_name} PRIVATE devsim_static)
