# Cross-compiling the Windows programs (64-bit) on Debian with MinGW-w64:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#
# Needs g++-mingw-w64-x86-64-posix (the POSIX thread model, which C++
# threads and the standard library's locks need). The tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_STRIP ${_mingw}-strip CACHE FILEPATH "")
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers for Windows only from the MinGW tree and from the
# libraries that tools/build-win-deps.sh builds into the build tree (libzip,
# liblzma), for find_package and for pkg-config alike.
set(ENTTOOLS_WIN_DEPS "${CMAKE_BINARY_DIR}/deps/prefix"
    CACHE PATH "Windows libraries built by tools/build-win-deps.sh")
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${ENTTOOLS_WIN_DEPS})
# The environment is the process's: set once, by the project itself, not
# again by the checks that read this file anew in a folder of their own.
if(NOT DEFINED ENV{ENTTOOLS_PKG_CONFIG_SET})
  set(ENV{ENTTOOLS_PKG_CONFIG_SET} 1)
  set(ENV{PKG_CONFIG_LIBDIR} "${ENTTOOLS_WIN_DEPS}/lib/pkgconfig:/usr/${_mingw}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A program that needs no DLL beside it: the C++ runtime, libgcc and
# winpthread linked in, and the libraries too: zlib as libz.a (not the import
# library of zlib1.dll), liblzma declared static for its header.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_C_FLAGS_INIT "-DLZMA_API_STATIC")
set(CMAKE_CXX_FLAGS_INIT "-DLZMA_API_STATIC")

# Tests and test discovery run the programs under Wine (Debian's wine and
# wine64), in a Wine prefix of the build tree's own, quietly. The top-level
# CMakeLists.txt creates the prefix when it configures.
find_program(ENTTOOLS_WINE NAMES wine wine64)
set(ENTTOOLS_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix of the tests")
if(ENTTOOLS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${ENTTOOLS_WINEPREFIX} WINEDEBUG=-all ${ENTTOOLS_WINE})
endif()
