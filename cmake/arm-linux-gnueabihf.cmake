# Cross build for 32-bit ARM Linux (ARMv7, hard-float) with Debian's cross
# compiler (g++-arm-linux-gnueabihf); its programs run under qemu-user. Its
# size_t has 32 bits.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
