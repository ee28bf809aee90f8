# The AI client stand-in: linked for its controls, loaded by the library from
# the device path where the fixture places it.
target_link_libraries(${_name}_tests PRIVATE platform_ai_client platform_hal_path)
