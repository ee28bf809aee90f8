# The plain reference searches live beside the allocator tests.
target_include_directories(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/memory_allocator)
target_link_libraries(${_name} PRIVATE platform_parameter)
