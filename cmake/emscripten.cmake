# Building for WebAssembly with Debian's emscripten: the browser's module and korvane-node.js.
#   cmake -S . -B build/web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# The libraries (zlib, libjpeg-turbo, libpng, giflib, libwebp, GoogleTest) are built once by
# `tools/deps.sh web` into build/web-deps/ (another folder through the KORVANE_WEB_DEPS environment
# variable). Test programs run under node (tools/node-run.sh).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

get_filename_component(_korvane_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(DEFINED ENV{KORVANE_WEB_DEPS})
  set(_korvane_deps "$ENV{KORVANE_WEB_DEPS}")
else()
  set(_korvane_deps "${_korvane_root}/build/web-deps")
endif()
# deps.cmake, written by tools/deps.sh, sets KORVANE_WEB_DEP_PREFIXES: one folder per library, each
# for the exact version the Linux build uses.
set(KORVANE_WEB_DEP_PREFIXES "")
include("${_korvane_deps}/deps.cmake" OPTIONAL)
list(APPEND CMAKE_FIND_ROOT_PATH ${KORVANE_WEB_DEP_PREFIXES})

# pkg-config looks only at the browser's libraries.
set(_korvane_pc "")
foreach(_prefix ${KORVANE_WEB_DEP_PREFIXES})
  list(APPEND _korvane_pc "${_prefix}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _korvane_pc "${_korvane_pc}")
set(ENV{PKG_CONFIG_LIBDIR} "${_korvane_pc}")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# ctest (and test discovery) start the test programs through node.
set(CMAKE_CROSSCOMPILING_EMULATOR "${_korvane_root}/tools/node-run.sh")
