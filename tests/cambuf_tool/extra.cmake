target_link_libraries(${_name}_tests PRIVATE cambuf_demo cambuf_cli)
# The terminal tests run the installed shape of the tool: the binary itself.
add_dependencies(${_name}_tests cambuf)
target_compile_definitions(${_name}_tests PRIVATE CAMBUF_TOOL_PATH="$<TARGET_FILE:cambuf>")
# The layout pictures are read back as XML.
find_package(EXPAT REQUIRED)
target_link_libraries(${_name}_tests PRIVATE EXPAT::EXPAT)
# The pictures of cambuf view are read back with libpng.
find_package(PNG REQUIRED)
target_link_libraries(${_name}_tests PRIVATE PNG::PNG)
