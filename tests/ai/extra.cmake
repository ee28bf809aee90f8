# The AI client stand-in: linked for its controls, loaded by the library from
# the device path where the fixture places it.
target_link_libraries(${_name}_tests PRIVATE platform_ai_client platform_hal_path)
# A host program that links the library but not the AI client stand-in.
add_executable(npu_exit_host ${CMAKE_CURRENT_SOURCE_DIR}/ai/npu_exit_host.cpp)
target_link_libraries(npu_exit_host PRIVATE camera_buffer camera_buffer_devsim)
add_dependencies(${_name}_tests npu_exit_host)
target_compile_definitions(${_name}_tests PRIVATE NPU_EXIT_HOST="$<TARGET_FILE:npu_exit_host>")
