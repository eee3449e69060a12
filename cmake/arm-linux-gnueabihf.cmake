# 32-bit ARM Linux (armv7-a, hard-float ABI, NEON) with Debian's cross
# compiler (g++-arm-linux-gnueabihf), the arithmetic of Android's
# armeabi-v7a; the programs run under qemu-user with Debian's cross sysroot.
# The NEON kernels are chosen at run time from the kernel's hardware
# capabilities, the portable ones where NEON is absent. Tools that need FFmpeg
# are left out, as in the i686 build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
set(KEM_CROSS_SYSROOT /usr/arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${KEM_CROSS_SYSROOT})
