# The device simulator and the graphics allocator stand-in for every test
# program (DeviceFixture).
target_link_libraries(cambuf_test_common PUBLIC devsim_static platform_gralloc)
