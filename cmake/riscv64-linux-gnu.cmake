# Cross build for 64-bit RISC-V Linux (Debian's riscv64) with Debian's cross
# compiler (g++-riscv64-linux-gnu); its programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(CROSS_TRIPLE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
