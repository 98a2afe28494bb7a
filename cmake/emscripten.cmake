# Building for WebAssembly with Debian's emscripten: the browser's module and korvane-node.js.
#   cmake -S . -B build/web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# The libraries (zlib, libjpeg-turbo, libpng, giflib, libwebp, GoogleTest) are built once by
# `tools/deps.sh web` into build/web-deps/ (another folder through the KORVANE_WEB_DEPS environment
# variable). Test programs run under node (tools/node-run.sh).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# The browser's libraries, and pkg-config looking at them alone.
include("${CMAKE_CURRENT_LIST_DIR}/cross_deps.cmake")
korvane_cross_deps(web)

# ctest (and test discovery) start the test programs through node.
set(CMAKE_CROSSCOMPILING_EMULATOR "${_korvane_root}/tools/node-run.sh")
