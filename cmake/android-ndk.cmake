# Toolchain of the Android presets: the NDK's own toolchain file, found through
# ANDROID_NDK_HOME, with a clear message when that is not set or wrong.
set(_kem_ndk "$ENV{ANDROID_NDK_HOME}")
if(_kem_ndk STREQUAL "")
  message(FATAL_ERROR
    "ANDROID_NDK_HOME is not set. The Android presets build with the Android NDK: "
    "install it (Android Studio: SDK Manager > SDK Tools > NDK, or sdkmanager \"ndk;<version>\") and point "
    "ANDROID_NDK_HOME to its folder, e.g.\n"
    "  export ANDROID_NDK_HOME=$HOME/Android/Sdk/ndk/<version>\n"
    "then configure again (cmake --preset android-x86, android-x86_64, android-arm64-v8a or android-armeabi-v7a).")
endif()
if(NOT EXISTS "${_kem_ndk}/build/cmake/android.toolchain.cmake")
  message(FATAL_ERROR
    "ANDROID_NDK_HOME is ${_kem_ndk}, which holds no build/cmake/android.toolchain.cmake: "
    "point it to the top folder of an Android NDK (r23 or later).")
endif()
include("${_kem_ndk}/build/cmake/android.toolchain.cmake")
