# The fuzz targets themselves, built as named entries instead of libFuzzer programs.
file(GLOB _fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
target_sources(${_name}_tests PRIVATE ${_fuzz_sources} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_violation.cpp)
target_include_directories(${_name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
target_compile_definitions(${_name}_tests PRIVATE CAMBUF_FUZZ_DIR="${CMAKE_CURRENT_SOURCE_DIR}/fuzz")
target_link_libraries(${_name}_tests PRIVATE cambuf_cli)
