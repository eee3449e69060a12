# 32-bit x86 build with the arithmetic of Android's x86 ABI (SSSE3 baseline,
# SSE floating point), so that float results match the 64-bit build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# The kernel's asm headers: Debian's g++-12-multilib leaves out the
# /usr/include/asm link that the gcc-multilib metapackage adds (and that
# conflicts with the ARM cross compilers), so point at them after the system
# directories.
set(KEM_I686_ASM "-idirafter ${CMAKE_CURRENT_LIST_DIR}/multilib")
set(CMAKE_C_FLAGS_INIT "-m32 -mssse3 -mfpmath=sse ${KEM_I686_ASM}")
set(CMAKE_CXX_FLAGS_INIT "-m32 -mssse3 -mfpmath=sse ${KEM_I686_ASM}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# pkg-config finds the 32-bit libraries only (the 64-bit ones would not link).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
