#!/usr/bin/env bash
# Builds, once, the C libraries that Debian packages only for Linux as static libraries for another
# target: libjpeg-turbo, libpng, giflib, libwebp, libde265, dav1d and libheif (and, for the browser,
# zlib) from Debian's own source packages of exactly the versions installed for the Linux build (the
# same decoder gives the same pictures on every system), GoogleTest from the source the googletest
# package ships, and the headers of nlohmann-json3-dev.
#
#   tools/deps.sh windows [CACHE]  MinGW-w64, for the Windows build (default build/windows-deps, or
#                                  $KORVANE_WINDOWS_DEPS); zlib is Debian's libz-mingw-w64-dev
#   tools/deps.sh web [CACHE]      emscripten, for the browser and node build (default build/web-deps,
#                                  or $KORVANE_WEB_DEPS); single-threaded, no SIMD
#
# Each library lands in CACHE/<source package>-<version>/ (include/, lib/) with a stamp file and is
# reused while the stamp is there. CACHE/deps.cmake lists the folders for the current versions; the
# target's toolchain file (cmake/mingw-w64-x86_64.cmake, cmake/emscripten.cmake) reads it.
# Needs root only when a deb-src entry has to be added (once per machine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-}
declare -A library_recipe=()
case "$target" in
  windows)
    cache=${2:-${KORVANE_WINDOWS_DEPS:-$root/build/windows-deps}}
    toolchain=$root/cmake/mingw-w64-x86_64.cmake
    host=x86_64-w64-mingw32
    # The Linux development package whose version each library follows.
    libraries=(libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev)
    # Bump when a change to a recipe below changes what it gives, so that cached builds are made again.
    recipe=1
    # Libraries whose recipe changed alone: libde265 without its encoder.
    library_recipe[libde265]=2
    ;;
  web)
    cache=${2:-${KORVANE_WEB_DEPS:-$root/build/web-deps}}
    toolchain=$root/cmake/emscripten.cmake
    libraries=(zlib1g-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev)
    recipe=1
    # Libraries whose recipe changed alone: googletest 2 catches with WebAssembly's exceptions;
    # libde265 without its encoder; libheif without its JavaScript bindings; zlib comparing two
    # bytes at a time.
    library_recipe[googletest]=2
    library_recipe[libde265]=2
    library_recipe[libheif]=2
    library_recipe[zlib]=2
    # emscripten's optimiser runs on node and needs Debian's acorn, which a node from elsewhere
    # does not look for.
    export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
    ;;
  *)
    echo "usage: tools/deps.sh windows|web [CACHE]" >&2
    exit 2
    ;;
esac
# HEIC and AVIF: libheif with its two decoders, libheif last (it is built against the others).
# KORVANE_WITH_HEIF=0 leaves the three out; the programs built then refuse such pictures.
if [ "${KORVANE_WITH_HEIF:-1}" = 1 ]; then
  libraries+=(libde265-dev libdav1d-dev libheif-dev)
fi
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

log() { echo "$target-deps: $*" >&2; }

# deb-src lines for the suites the machine installs from, mirroring its deb lines.
add_source_entries() {
  if [ "$(id -u)" -ne 0 ]; then
    log "no deb-src entry for the machine's suites; as root, run this script once (or add one and apt-get update)"
    exit 1
  fi
  local added=0
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    { echo "# Source packages for Korvane's libraries for other systems (tools/deps.sh), mirroring debian.sources."
      sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources
    } >/etc/apt/sources.list.d/korvane-deb-src.sources
    added=1
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    { echo "# Source packages for Korvane's libraries for other systems (tools/deps.sh), mirroring sources.list."
      sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list
    } >/etc/apt/sources.list.d/korvane-deb-src.list
    added=1
  fi
  if [ $added -eq 0 ]; then
    log "no Debian repository found in /etc/apt to mirror as deb-src"
    exit 1
  fi
  log "added deb-src entries under /etc/apt/sources.list.d/; updating the package lists"
  apt-get update >/dev/null
}

# Downloads Debian's source package SRC=VERSION into CACHE/downloads; false when it cannot be had.
download_source() { # SRC VERSION
  local downloads=$cache/downloads
  mkdir -p "$downloads"
  [ -f "$downloads/${1}_${2#*:}.dsc" ] && return 0
  (cd "$downloads" && apt-get source --download-only "$1=$2" >/dev/null 2>&1)
}

# Unpacks Debian's source package SRC (its patches applied) into DIR, preferably of VERSION, and
# prints the version unpacked. A repository may list a version whose files it no longer serves (a
# security update replaced in the pool); then the newest other Debian revision of the same upstream
# release is taken, and the substitution is said.
fetch_source() { # SRC VERSION DIR
  local src=$1 version=$2 dir=$3
  if ! apt-get source --print-uris "$src=$version" >/dev/null 2>&1; then
    add_source_entries
  fi
  local chosen=""
  if download_source "$src" "$version"; then
    chosen=$version
  else
    local upstream=${version#*:}
    upstream=${upstream%-*}
    local candidate
    for candidate in $(apt-cache showsrc "$src" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V); do
      local other=${candidate#*:}
      [ "$candidate" != "$version" ] && [ "${other%-*}" = "$upstream" ] || continue
      if download_source "$src" "$candidate"; then chosen=$candidate; break; fi
    done
    if [ -z "$chosen" ]; then
      log "Debian's repositories do not serve the source of $src $version (nor another revision of $upstream)"
      exit 1
    fi
    log "the source of $src $version cannot be downloaded here; building $src $chosen, the same upstream release"
  fi
  rm -rf "$dir"
  dpkg-source --no-check -x "$cache/downloads/${src}_${chosen#*:}.dsc" "$dir" >/dev/null
  echo "$chosen"
}

cmake_build() { # SOURCE BUILD PREFIX cmake-options...
  local source=$1 build=$2 prefix=$3; shift 3
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$build" -j "$jobs"
  cmake --install "$build"
}

build_zlib() {
  # Only the browser's: Windows takes Debian's MinGW package. zlib's own configure script, static only.
  # UNALIGNED_OK: the match search compares two bytes at a time, which WebAssembly's loads allow at
  # any address. The same matches, so the same bytes as the native programs' zlib; a photo's
  # pieces (4-bit gray, long hash chains of short matches) compress in a sixth less time, text
  # and noise in the same.
  local source=$1 prefix=$3
  (cd "$source" && CC=emcc AR=emar RANLIB=emranlib CFLAGS="-O3 -DUNALIGNED_OK" ./configure --static --prefix="$prefix")
  make -C "$source" -j "$jobs" libz.a
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$source/zlib.h" "$source/zconf.h" "$prefix/include/"
  cp "$source/libz.a" "$prefix/lib/"
}

# The zlib that libpng links with on each target.
zlib_options() {
  if [ "$target" = windows ]; then
    echo "-DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include"
  else
    echo "-DZLIB_LIBRARY=$zlib_prefix/lib/libz.a -DZLIB_INCLUDE_DIR=$zlib_prefix/include"
  fi
}

build_libjpeg_turbo() { # SOURCE BUILD PREFIX
  # The 6b interface (libjpeg62-turbo). On Windows with SIMD as in Debian's amd64 build; in the
  # browser without (its SIMD is x86 and Arm assembly). CMake's type size checks give wrong sizes
  # under emscripten here, so the sizes of WebAssembly's 32-bit types are given.
  local options=(-DREQUIRE_SIMD=ON)
  if [ "$target" = web ]; then
    options=(-DWITH_SIMD=OFF -DSIZE_T=4 -DHAVE_SIZE_T=TRUE -DUNSIGNED_LONG=4 -DHAVE_UNSIGNED_LONG=TRUE)
  fi
  cmake_build "$1" "$2" "$3" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF "${options[@]}"
}

build_libpng1_6() {
  local options=()
  if [ "$target" = web ]; then options=(-DPNG_HARDWARE_OPTIMIZATIONS=OFF); fi
  # shellcheck disable=SC2046  # two options, split on purpose
  cmake_build "$1" "$2" "$3" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_EXECUTABLES=ON $(zlib_options) "${options[@]}"
}

build_giflib() {
  # giflib has only a Makefile; its library is a handful of C files.
  local source=$1 prefix=$3 cc=emcc ar=emar
  if [ "$target" = windows ]; then cc=$host-gcc-posix ar=$host-ar; fi
  make -C "$source" -j "$jobs" libgif.a CC="$cc" AR="$ar" CFLAGS="-O2 -std=gnu99 -Wall"
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$source/gif_lib.h" "$prefix/include/"
  cp "$source/libgif.a" "$prefix/lib/"
}

build_libwebp() {
  # In the browser without threads (the module has none) and without SIMD (not every browser has it).
  local options=()
  if [ "$target" = web ]; then options=(-DWEBP_USE_THREAD=OFF -DWEBP_ENABLE_SIMD=OFF); fi
  cmake_build "$1" "$2" "$3" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_LIBWEBPMUX=ON "${options[@]}"
}

build_libde265() {
  # The HEVC decoder library alone: no player (SDL), no encoder, no sample programs. Its CMake
  # compiles the encoder's sources into the library whatever ENABLE_ENCODER says; the decoder uses
  # none of them (only en265.h's types), so they are left out: a third less to compile.
  sed -i -e '/^add_subdirectory (encoder)$/d' -e 's/ \${ENCODER_OBJECTS}//' -e '/^  en265\.cc$/d' \
    "$1/libde265/CMakeLists.txt"
  local options=()
  if [ "$target" = web ]; then options=(-DDISABLE_SSE=ON); fi
  cmake_build "$1" "$2" "$3" -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF "${options[@]}"
}

build_dav1d() {
  # The AV1 decoder: meson, with a cross file for the target. Its logging is compiled out, so that
  # it never prints (it would say on a 32-bit target that it lowers libheif's frame size limit).
  local source=$1 build=$2 prefix=$3 cross=$2-cross.ini
  local asm=true
  if [ "$target" = windows ]; then
    printf '%s\n' "[binaries]" "c = '$host-gcc-posix'" "ar = '$host-ar'" "strip = '$host-strip'" \
      "windres = '$host-windres'" "[host_machine]" "system = 'windows'" "cpu_family = 'x86_64'" \
      "cpu = 'x86_64'" "endian = 'little'" >"$cross"
  else
    # WebAssembly: plain C, no assembly.
    asm=false
    printf '%s\n' "[binaries]" "c = 'emcc'" "cpp = 'em++'" "ar = 'emar'" "[host_machine]" \
      "system = 'emscripten'" "cpu_family = 'wasm32'" "cpu = 'wasm32'" "endian = 'little'" >"$cross"
  fi
  meson setup "$build" "$source" --cross-file "$cross" --prefix "$prefix" --libdir lib --buildtype release \
    --default-library static -Denable_asm=$asm -Denable_tools=false -Denable_tests=false \
    -Denable_examples=false -Denable_docs=false -Dlogging=false
  ninja -C "$build"
  ninja -C "$build" install
}

build_libheif() {
  # The reading side alone, decoding HEIC through libde265 and AVIF through dav1d, both linked in:
  # no encoders, no plugins loaded at run time, no sample programs, no gdk-pixbuf loader.
  local de265 dav1d
  de265=$(prefix_of libde265) dav1d=$(prefix_of dav1d)
  local options=()
  if [ "$target" = web ]; then
    # The module has no threads. libheif's libde265 plugin starts no worker thread in a WebAssembly
    # build (right: a pool whose threads cannot start would leave libde265 waiting for them for
    # ever) but also switches the in-loop filters off "to speed up decoding", which would give other
    # pixels than Linux and Windows: those two calls go, the filters stay on.
    options=(-DENABLE_MULTITHREADING_SUPPORT=OFF -DENABLE_PARALLEL_TILE_DECODING=OFF)
    sed -i -e '/DE265_DECODER_PARAM_DISABLE_\(DEBLOCKING\|SAO\)/d' \
      -e 's|// Speed up decoding from JavaScript.|// No worker threads: the module has none. The filters stay on.|' \
      "$1/libheif/plugins/heif_decoder_libde265.cc"
    # Nor libheif's own JavaScript bindings: the module calls libheif from C++ alone, and the
    # bindings would make every program linking libheif need embind.
    sed -i -e '/#include "heif_emscripten.h"/d' "$1/libheif/heif.cc"
  fi
  cmake_build "$1" "$2" "$3" -DWITH_LIBDE265=ON -DWITH_DAV1D=ON -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF \
    -DWITH_AOM_ENCODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF \
    -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF -DWITH_FUZZERS=OFF \
    -DLIBDE265_INCLUDE_DIR="$de265/include" -DLIBDE265_LIBRARY="$de265/lib/libde265.a" \
    -DDAV1D_INCLUDE_DIR="$dav1d/include" -DDAV1D_LIBRARY="$dav1d/lib/libdav1d.a" "${options[@]}"
}

build_nlohmann_json3() {
  # Headers only, the same on every system: the tests' JSON parser, copied with its CMake package
  # (whose paths are relative to itself) so that the cross build finds it among the target's folders.
  local source=$1 prefix=$3
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -a "$source/include/nlohmann" "$prefix/include/"
  cp -a "$source/share/cmake/nlohmann_json" "$prefix/share/cmake/"
}

build_googletest() {
  # GoogleTest alone: the tests use no GoogleMock. In WebAssembly it catches with the exceptions
  # the project's code is built with (CMakeLists.txt), which every C++ object must share.
  local options=()
  if [ "$target" = web ]; then options=(-DCMAKE_CXX_FLAGS=-fwasm-exceptions); fi
  cmake_build "$1" "$2" "$3" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON "${options[@]}"
}

prefixes=()

# The folder a library built before this one went to.
prefix_of() { # NAME
  local p
  for p in "${prefixes[@]}"; do
    case "${p##*/}" in "$1"-*) echo "$p"; return 0 ;; esac
  done
  return 1
}

# Builds one library unless its stamp says it is there. NAME is the source package.
build_one() { # NAME VERSION SOURCE-DIR-OR-EMPTY
  local name=$1 version=$2 given_source=$3
  local prefix=$cache/$name-${version#*:}
  local stamp="recipe ${library_recipe[$name]:-$recipe}"
  prefixes+=("$prefix")
  if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
    return 0
  fi
  local work=$cache/work/$name-${version#*:}
  local logfile=$cache/logs/$name.log
  mkdir -p "$cache/logs" "$work"
  rm -rf "$prefix"
  local start=$SECONDS
  log "building $name $version (log: $logfile)"
  local source=$given_source built=$version
  if [ -z "$source" ]; then
    source=$work/source
    built=$(fetch_source "$name" "$version" "$source")
  fi
  if ! "build_${name//[.-]/_}" "$source" "$work/build" "$prefix" >"$logfile" 2>&1; then
    tail -n 40 "$logfile" >&2
    log "building $name failed; the whole log is $logfile"
    exit 1
  fi
  echo "Debian source package $name $built, for the Linux build's $version" >"$prefix/SOURCE"
  echo "$stamp" >"$prefix/.built"
  rm -rf "$work"
  log "$name $version built in $((SECONDS - start)) s"
}

for package in "${libraries[@]}"; do
  if ! info=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$package" 2>/dev/null) || [ -z "${info#* }" ]; then
    log "$package is not installed; the $target build follows the Linux build's versions (apt-get install $package)"
    exit 1
  fi
  build_one "${info% *}" "${info#* }" ""
  if [ "${info% *}" = zlib ]; then zlib_prefix=${prefixes[-1]}; fi
done
if [ ! -d /usr/src/googletest ]; then
  log "GoogleTest's source is missing (apt-get install googletest)"
  exit 1
fi
build_one googletest "$(dpkg-query -W -f='${Version}' googletest)" /usr/src/googletest
if ! dpkg -s nlohmann-json3-dev >/dev/null 2>&1; then
  log "nlohmann-json3-dev is missing (apt-get install nlohmann-json3-dev)"
  exit 1
fi
build_one nlohmann-json3 "$(dpkg-query -W -f='${Version}' nlohmann-json3-dev)" /usr

# pkg-config files name their folder relative to themselves, so that a cache copied or moved to
# another tree (another work tree, a CI cache) still points at itself.
for p in "${prefixes[@]}"; do
  for pc in "$p"/lib/pkgconfig/*.pc; do
    [ -f "$pc" ] || continue
    sed -i -e 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$pc"
    # The module has no threads: meson writes "-pthread" (and a pool of worker threads) into
    # dav1d's file for emscripten, which would make every program linked with it a threaded one.
    # dav1d decodes on the calling thread when it can start none.
    if [ "$target" = web ]; then sed -i -e 's/ -pthread\b//g' -e 's/ -sPTHREAD_POOL_SIZE=[0-9]*//g' "$pc"; fi
  done
done

{
  echo "# Written by tools/deps.sh $target: the $target builds of the libraries, one folder each."
  echo "set(KORVANE_${target^^}_DEP_PREFIXES"
  for p in "${prefixes[@]}"; do echo "  \"$p\""; done
  echo ")"
} >"$cache/deps.cmake.new"
mv "$cache/deps.cmake.new" "$cache/deps.cmake"
rm -rf "$cache/work"
