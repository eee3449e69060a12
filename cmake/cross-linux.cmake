# Shared part of the Debian cross toolchain files: libraries and headers come
# from the target's sysroot and multiarch folders only (never the build
# machine's), programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${KEM_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
get_filename_component(_kem_triplet ${KEM_CROSS_SYSROOT} NAME)
set(CMAKE_LIBRARY_ARCHITECTURE ${_kem_triplet})
# pkg-config finds the target's libraries only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${_kem_triplet}/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
