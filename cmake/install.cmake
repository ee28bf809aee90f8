# What `cmake --install` puts under the prefix: the library with its public
# headers, a CMake package and pkg-config files; the device simulator as a
# component of its own; cambuf. The host stand-ins of the platform the library
# runs on go to lib/camera_buffer/, where the libraries' run paths find them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(CAMBUF_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/CameraBuffer)
set(CAMBUF_PUBLIC_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/camera_buffer)
set(CAMBUF_STAND_IN_DIR ${CMAKE_INSTALL_LIBDIR}/camera_buffer)
set(CAMBUF_STAND_INS platform_securec platform_ffrt platform_hilog platform_hitrace platform_parameter
    platform_hal_path platform_backtrace platform_data_table_monitor platform_gralloc)

set_target_properties(camera_buffer PROPERTIES INSTALL_RPATH "$ORIGIN/camera_buffer")
set_target_properties(camera_buffer_devsim PROPERTIES INSTALL_RPATH "$ORIGIN:$ORIGIN/camera_buffer")
set_target_properties(${CAMBUF_STAND_INS} platform_ai_client PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(cambuf PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}:$ORIGIN/../${CAMBUF_STAND_IN_DIR}")
set_target_properties(camera_buffer PROPERTIES EXPORT_NAME camera_buffer)
set_target_properties(camera_buffer_devsim PROPERTIES EXPORT_NAME devsim)
target_include_directories(camera_buffer INTERFACE $<INSTALL_INTERFACE:${CAMBUF_PUBLIC_INCLUDE_DIR}>)
target_include_directories(camera_buffer_devsim INTERFACE $<INSTALL_INTERFACE:${CAMBUF_PUBLIC_INCLUDE_DIR}>)

install(TARGETS camera_buffer EXPORT CameraBufferTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
install(TARGETS ${CAMBUF_STAND_INS} EXPORT CameraBufferTargets
  LIBRARY DESTINATION ${CAMBUF_STAND_IN_DIR} COMPONENT library)
file(GLOB CAMBUF_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/camera_buffer/include/*.h)
install(FILES ${CAMBUF_PUBLIC_HEADERS} ${PROJECT_BINARY_DIR}/camera_buffer/include/camera_buffer_version.h
  DESTINATION ${CAMBUF_PUBLIC_INCLUDE_DIR} COMPONENT library)
# The platform's handle record that CameraHandleAdapter hands out, for a host program to read.
install(FILES ${PROJECT_SOURCE_DIR}/platform/gralloc/include/buffer_handle.h
  DESTINATION ${CAMBUF_PUBLIC_INCLUDE_DIR} COMPONENT library)
install(EXPORT CameraBufferTargets NAMESPACE CameraBuffer:: DESTINATION ${CAMBUF_PACKAGE_DIR} COMPONENT library)

install(TARGETS camera_buffer_devsim EXPORT CameraBufferDevsimTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devsim)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/devsim/include/devsim
  DESTINATION ${CAMBUF_PUBLIC_INCLUDE_DIR} COMPONENT devsim)
install(EXPORT CameraBufferDevsimTargets NAMESPACE CameraBuffer:: DESTINATION ${CAMBUF_PACKAGE_DIR}
  COMPONENT devsim)

install(TARGETS cambuf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
# The AI client stand-in the tool's demo places under its device root.
install(TARGETS platform_ai_client LIBRARY DESTINATION ${CAMBUF_STAND_IN_DIR} COMPONENT tool)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/CameraBufferConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CameraBufferConfig.cmake INSTALL_DESTINATION ${CAMBUF_PACKAGE_DIR})
# A 0.x minor release breaks the binary interface: only the same minor version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CameraBufferConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CameraBufferConfig.cmake ${PROJECT_BINARY_DIR}/CameraBufferConfigVersion.cmake
  DESTINATION ${CAMBUF_PACKAGE_DIR} COMPONENT library)

foreach(_pc camera_buffer camera_buffer_devsim)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/camera_buffer.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
# With its headers and library: pkg-config finds the simulator only where it is installed.
install(FILES ${PROJECT_BINARY_DIR}/camera_buffer_devsim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT devsim)
