# 64-bit ARM Linux with Debian's cross compiler (g++-aarch64-linux-gnu); the
# programs run under qemu-user with Debian's cross sysroot, so ctest runs the
# test suite as on the machine itself. NEON is part of the architecture: the
# NEON kernels are always taken. Tools that need FFmpeg are left out (no
# aarch64 FFmpeg libraries are installed), as in the i686 build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(KEM_CROSS_SYSROOT /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${KEM_CROSS_SYSROOT})
