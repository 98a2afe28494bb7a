# Cross-building for 64-bit Windows on Debian with MinGW-w64 (the POSIX thread model, for std::thread).
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The libraries Debian ships only for Linux are built once by tools/deps.sh windows into
# build/windows-deps/ (another folder through the KORVANE_WINDOWS_DEPS environment variable); zlib
# comes from libz-mingw-w64-dev. Test programs run under Wine through tools/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(_korvane_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_korvane_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_korvane_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_korvane_host}-windres)

# Everything static: the programs must start on a bare Windows with no DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# MinGW's own libraries, then the Windows libraries (and pkg-config looking at those alone).
set(CMAKE_FIND_ROOT_PATH /usr/${_korvane_host})
include("${CMAKE_CURRENT_LIST_DIR}/cross_deps.cmake")
korvane_cross_deps(windows)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The MinGW zlib package has an import library for its DLL beside the static one: take the static.
# The libraries built by tools/deps.sh windows are static only.
set(ZLIB_USE_STATIC_LIBS ON)

# ctest (and test discovery) start the test programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${_korvane_root}/tools/wine-run.sh")
