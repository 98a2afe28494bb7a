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

get_filename_component(_korvane_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(DEFINED ENV{KORVANE_WINDOWS_DEPS})
  set(_korvane_deps "$ENV{KORVANE_WINDOWS_DEPS}")
else()
  set(_korvane_deps "${_korvane_root}/build/windows-deps")
endif()
# deps.cmake, written by tools/deps.sh windows, sets KORVANE_WINDOWS_DEP_PREFIXES: one folder per
# library, each for the exact version the Linux build uses.
set(KORVANE_WINDOWS_DEP_PREFIXES "")
include("${_korvane_deps}/deps.cmake" OPTIONAL)

set(CMAKE_FIND_ROOT_PATH /usr/${_korvane_host} ${KORVANE_WINDOWS_DEP_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The MinGW zlib package has an import library for its DLL beside the static one: take the static.
# The libraries built by tools/deps.sh windows are static only.
set(ZLIB_USE_STATIC_LIBS ON)

# pkg-config looks only at the Windows libraries.
set(_korvane_pc "")
foreach(_prefix ${KORVANE_WINDOWS_DEP_PREFIXES})
  list(APPEND _korvane_pc "${_prefix}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _korvane_pc "${_korvane_pc}")
set(ENV{PKG_CONFIG_LIBDIR} "${_korvane_pc}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# ctest (and test discovery) start the test programs through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${_korvane_root}/tools/wine-run.sh")
