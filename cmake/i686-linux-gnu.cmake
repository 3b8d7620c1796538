# Cross build for 32-bit x86 Linux (Debian's i386, whose baseline is the
# i686 without SSE2) with Debian's cross compiler (g++-i686-linux-gnu); its
# programs run under qemu-user. Its double arithmetic runs in x87 registers
# (FLT_EVAL_METHOD 2), its long double is the x87 format and its size_t has
# 32 bits.
# Its threads are off: qemu-i386 (Debian 12's 7.2) hangs in a
# dynamically linked program's first thread, so they could not be tested.
set(HISTOGRAM_THREADS OFF CACHE BOOL "Convert the values of a file on threads")
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
