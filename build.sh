#!/usr/bin/env bash
# One entry point for setting up, building, testing and running Korvane on Debian.
#   ./build.sh run    install what is missing, build, start the desktop program
#   ./build.sh test   install what is missing, build with sanitizers, run every test, then build
#                     the Debian package from the plain build and check it
#   ./build.sh package  install what is missing, build Release, make dist/korvane_VERSION_ARCH.deb
#                     and run lintian on it
#   ./build.sh bench  install what is missing, build optimised, run the benchmarks
#   ./build.sh fuzz [TARGET] [SECONDS]   build the libFuzzer targets with clang and run one
#   ./build.sh windows       cross-build for 64-bit Windows (MinGW-w64) into build/windows, pack the zip
#                            and the installer (.msi)
#   ./build.sh test-windows  cross-build for Windows and run the tests under Wine
#   ./build.sh web           build for the browser (WebAssembly) into build/web, pack the zip
#   ./build.sh test-web      build for WebAssembly and run the tests under node (and in chromium)
#   ./build.sh serve-web     serve build/web/site on 127.0.0.1 (a free port) to try the page locally
#   ./build.sh libraries     install what the cross builds need and build (once) their libraries from
#                            Debian's sources, for Windows and for the browser, without building Korvane
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake g++ make pkg-config zlib1g-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev libheif-dev libgtest-dev libgmock-dev
          nlohmann-json3-dev libbenchmark-dev qt6-base-dev qt6-qpa-plugins xvfb xauth
          help2man dpkg-dev lintian desktop-file-utils bash-completion man-db file)
bench_packages=(time pigz imagemagick)
fuzz_packages=(clang-14 libclang-rt-14-dev)
# The Linux development packages are here too: the Windows libraries are built from the sources of
# exactly their versions (tools/deps.sh).
# xvfb gives the Windows dialogs a display under Wine; fonts-wine has the Marlett font that Wine
# draws the caption's buttons with; xdotool types into korvane-gui.exe in its test;
# wixl (msitools) makes the installer.
windows_packages=(cmake make pkg-config dpkg-dev nasm g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
                  googletest nlohmann-json3-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev
                  libde265-dev libdav1d-dev libheif-dev meson
                  xvfb xauth fonts-wine xdotool wixl)
# The licences the Windows programs and the page ship come from these packages' copyright files
# (packaging/licenses.sh): the HEIF decoders built into them.
windows_packages+=(libheif1 libde265-0 libdav1d6)
# The browser build: Debian's emscripten, whose optimiser needs Debian's acorn (node-acorn); its
# libraries are built from the Debian sources of the Linux development packages' versions (dav1d's
# with meson, which a machine that never built for Windows lacks).
web_packages=(cmake make pkg-config dpkg-dev emscripten node-acorn nodejs meson
              googletest nlohmann-json3-dev zlib1g-dev libjpeg62-turbo-dev libpng-dev libgif-dev libwebp-dev)
web_packages+=(libheif1 libde265-0 libdav1d6)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # Two verbs may install at once (CI builds the cross libraries beside the Linux tests): apt waits
  # for the other's lock instead of failing.
  local cmd="apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=900 ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root with:" >&2
    echo "  sudo apt-get update && sudo $cmd" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! $cmd; then
    apt-get update
    $cmd
  fi
}

# ccache, where installed, keeps compiled objects between builds and between clones of the project
# (paths are hashed relative to each clone's root).
compiler_launcher=()
if command -v ccache >/dev/null; then
  compiler_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi

# The configurations are CMakePresets.json's (which editors and `cmake --preset` read too); the
# options given here come on top of the preset's.
configure_build() { # PRESET, cmake options...
  local preset=$1; shift
  cmake --preset "$preset" "${compiler_launcher[@]}" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

# A cross build, windows or web: the target's libraries first (once; cached in build/TARGET-deps,
# made by tools/deps.sh), then build/TARGET with the preset PRESET (default: TARGET).
cross_build() { # windows|web [PRESET], extra cmake options...
  local target=$1; shift
  local preset=$target
  if [ $# -gt 0 ] && [[ $1 != -* ]]; then preset=$1; shift; fi
  local title
  case "$target" in
    windows)
      install_missing "${windows_packages[@]}"
      title=Windows
      ;;
    web)
      install_missing "${web_packages[@]}"
      # emscripten's optimiser runs on node and needs Debian's acorn, which a node from elsewhere does not find.
      export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
      title=WebAssembly
      ;;
  esac
  local start=$SECONDS
  tools/deps.sh "$target"
  echo "$title libraries ready in $((SECONDS - start)) s"
  start=$SECONDS
  configure_build "$preset" "$@"
  echo "$title build done in $((SECONDS - start)) s"
}

# The Linux program, for a cross build's test that both builds write the same bytes.
linux_korvane() {
  install_missing "${packages[@]}"
  cmake --preset plain "${compiler_launcher[@]}" >/dev/null
  cmake --build --preset plain --target korvane -j "$jobs"
}

# The project's version in a build folder.
built_version() { # DIR
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# dist/NAME.zip from the folder DIR/pack/NAME: one folder in the zip, which unpacks as it stands.
pack_zip() { # DIR NAME
  rm -f "dist/$2.zip"
  (cd "$1/pack" && cmake -E tar cf "$root/dist/$2.zip" --format=zip "$2")
  echo "Packed dist/$2.zip"
}

# dist/korvane-VERSION-win64.zip: the programs (stripped), a README and the licences of what they
# hold (tools/win32/stage.sh); beside it the installer with the same files, which the Windows build
# makes (packaging/windows/).
windows_pack() {
  local version name
  version=$(built_version build/windows)
  name=korvane-$version-win64
  rm -rf build/windows/pack
  mkdir -p dist
  tools/win32/stage.sh build/windows "build/windows/pack/$name" "$version"
  pack_zip build/windows "$name"
  cp "build/windows/$name.msi" "dist/$name.msi"
  echo "Packed dist/$name.msi"
}

# Wine starts a program in a fraction of a second while another of its programs runs, but takes
# seconds when each starts alone (its background services start and stop every time). One program
# reads a pipe during the test run, until the pipe is closed (or this script ends).
wine_keep_alive() {
  exec {wine_keeper}> >(exec tools/wine-run.sh findstr.exe /c:keep-alive >/dev/null 2>&1)
}

# dist/korvane-VERSION-web.zip: the page as build/web/site holds it (web/CMakeLists.txt puts it
# there), ready for any static host; unpacked, its one folder is the site's root.
web_pack() {
  local name
  name=korvane-$(built_version build/web)-web
  if [ ! -f build/web/site/index.html ]; then
    echo "build/web/site has no page (index.html): nothing to pack" >&2
    exit 1
  fi
  rm -rf build/web/pack
  mkdir -p build/web/pack dist
  cp -a build/web/site "build/web/pack/$name"
  pack_zip build/web "$name"
}

verb=${1:-}
case "$verb" in
  run)
    install_missing "${packages[@]}"
    configure_build plain
    if [ ! -x build/korvane-gui ]; then
      exec build/korvane --help
    fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
      cat >&2 <<MSG
There is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so the desktop program cannot open its window.
Run it on a virtual display instead:
  xvfb-run -a build/korvane-gui
or use the command line, which does the same conversions:
  build/korvane --help
  build/korvane convert picture.jpg
MSG
      exit 1
    fi
    exec build/korvane-gui
    ;;
  test)
    install_missing "${packages[@]}"
    configure_build asan
    # Plain build as well, so that build/korvane and build/korvane-gui exist after a test run.
    configure_build plain
    export QT_QPA_PLATFORM=offscreen
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir build/asan --output-on-failure -j "$jobs"
    # The package is made from the plain build (what gets shipped is not a sanitizer build).
    ctest --test-dir build --output-on-failure -L package
    ;;
  package)
    install_missing "${packages[@]}"
    # Debian's compiler and linker flags with every hardening feature, as a Debian build would use.
    flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
    configure_build release \
      -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)"
    rm -rf build/release/package
    (cd build/release && cpack -G DEB -B package)
    mkdir -p dist
    for deb in build/release/package/*.deb; do
      cp "$deb" dist/
      echo "Package: dist/${deb##*/}"
      lintian --fail-on error "dist/${deb##*/}"
    done
    ;;
  bench)
    install_missing "${packages[@]}" "${bench_packages[@]}"
    configure_build bench
    shift
    if [ -x bench/run_all.sh ]; then
      exec bench/run_all.sh "$@"
    fi
    for b in build/bench_*; do [ -x "$b" ] && "$b" "$@"; done
    ;;
  fuzz)
    install_missing "${packages[@]}" "${fuzz_packages[@]}"
    configure_build fuzz
    target=${2:-}
    seconds=${3:-60}
    if [ -z "$target" ]; then
      echo "Fuzz targets:"; ls build/fuzz | grep '^fuzz_' || true
      exit 0
    fi
    corpus=fuzz/corpus-${target#fuzz_}
    mkdir -p "$corpus"
    seeds=()
    for dir in "fuzz/seeds/${target#fuzz_}" "fuzz/crashers/${target#fuzz_}"; do [ -d "$dir" ] && seeds+=("$dir"); done
    # More seed folders among the test pictures (tests/fixtures): one path per line.
    if [ -f "fuzz/seeds/${target#fuzz_}.dirs" ]; then
      while read -r dir; do [ -d "$dir" ] && seeds+=("$dir"); done < "fuzz/seeds/${target#fuzz_}.dirs"
    fi
    # No single allocation may reach 768 MiB and no run may hold more than 2 GiB: a picture's decode
    # holds at most kPictureMemoryBudget (768 MiB, gray/gray_image.h) in all, so one allocation that
    # large is a bomb the budget missed; the rest of the resident limit is the sanitizers' own
    # (shadow memory, the quarantine of freed blocks) and the fuzzer's corpus. A few bytes can still
    # make a picture within the budget that takes long to decode (a lossless WebP of one colour, a
    # GIF's huge screen), and the sanitizers under the shared machine's load are slow, so only a run
    # past two minutes counts as a hang.
    exec "build/fuzz/$target" -max_total_time="$seconds" -timeout=120 -malloc_limit_mb=768 -rss_limit_mb=2048 \
      "$corpus" "${seeds[@]}"
    ;;
  windows)
    cross_build windows
    windows_pack
    ;;
  test-windows)
    # The dialog tests open real windows: the whole run gets one virtual display (a display per
    # test starts slower and less steadily), unless there is a display already.
    if [ -z "${DISPLAY:-}" ]; then
      install_missing xvfb xauth
      exec tests/gui/tools/with-display.sh "$0" test-windows
    fi
    linux_korvane
    cross_build windows -DKORVANE_LINUX_KORVANE="$root/build/korvane"
    start=$SECONDS
    wine_keep_alive
    status=0
    ctest --test-dir build/windows --output-on-failure -j "$jobs" || status=$?
    if [ "$status" -ne 0 ]; then
      # Rarely (about once in a thousand starts, seen only while two tests start side by side)
      # Wine ends a test program at once, before it prints anything. The failed tests run once
      # more, alone; a test that fails again fails the run.
      echo "Running the failed Windows tests once more, one at a time:"
      status=0
      ctest --test-dir build/windows --output-on-failure --rerun-failed || status=$?
    fi
    exec {wine_keeper}>&-
    echo "Windows tests ran under Wine in $((SECONDS - start)) s"
    exit $status
    ;;
  web)
    cross_build web
    web_pack
    ;;
  test-web)
    linux_korvane
    cross_build web web-tests -DKORVANE_LINUX_KORVANE="$root/build/korvane"
    # The page's test (label browser) drives Debian's chromium through puppeteer-core, which npm
    # installs from tests/web's lock file (npm comes with some node packages, not with Debian's).
    install_missing chromium
    command -v npm >/dev/null || install_missing npm
    start=$SECONDS
    ctest --test-dir build/web --output-on-failure -j "$jobs"
    echo "WebAssembly tests ran under node in $((SECONDS - start)) s"
    ;;
  libraries)
    install_missing "${windows_packages[@]}" "${web_packages[@]}"
    export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
    for target in windows web; do
      start=$SECONDS
      tools/deps.sh "$target"
      echo "$target libraries ready in $((SECONDS - start)) s"
    done
    ;;
  serve-web)
    if [ ! -f build/web/site/index.html ]; then
      echo "No page in build/web/site yet: run ./build.sh web first" >&2
      exit 1
    fi
    install_missing python3
    # Port 0: the system picks a free port, and the server says its address. Only this computer
    # can reach it. Ctrl+C stops it.
    exec python3 -u -m http.server 0 --bind 127.0.0.1 --directory build/web/site
    ;;
  *)
    echo "usage: ./build.sh run | test | package | bench | fuzz [TARGET] [SECONDS] | windows | test-windows | web | test-web | serve-web | libraries" >&2
    exit 2
    ;;
esac
