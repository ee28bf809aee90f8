# Cross build for arm64 with Debian's aarch64-linux-gnu toolchain and the
# multiarch arm64 libraries (dpkg --add-architecture arm64); the test
# programs run under qemu user emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# A Cortex-A57 as the devices have: 64-byte data lines (qemu's default "max"
# processor reports 32).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -cpu cortex-a57 CACHE STRING "Runs arm64 programs on this host")
# pkg-config reads the arm64 package files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
