target_link_libraries(${_name}_tests PRIVATE cambuf_cli)
