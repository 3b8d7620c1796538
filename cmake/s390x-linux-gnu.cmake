# Cross build for IBM Z Linux (Debian's s390x), a big-endian machine, with
# Debian's cross compiler (g++-s390x-linux-gnu); its programs run under
# qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
