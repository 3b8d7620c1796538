# Cross build for 64-bit little-endian POWER Linux (Debian's ppc64el) with
# Debian's cross compiler (g++-powerpc64le-linux-gnu); its programs run under
# qemu-user. Its long double is IBM's double-double.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CROSS_TRIPLE powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
