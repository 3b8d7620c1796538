# Cross build for ARM64 Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); its programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
