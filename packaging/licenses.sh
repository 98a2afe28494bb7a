#!/bin/sh
# The licences a build must ship beside its programs: Korvane's own (LICENSE) and that of every
# library it holds, taken from the machine's Debian packages (/usr/share/doc/PACKAGE/copyright),
# never from a copy of our own, so that they follow the versions the build was made from.
#   packaging/licenses.sh copy TARGET DIR [crlf]  writes DIR/korvane.txt, DIR/PACKAGE.txt and, for
#                                                 each licence a copyright file names only by its
#                                                 place in /usr/share/common-licenses (the LGPL-3
#                                                 of libheif and libde265, with the GPL-3 it
#                                                 builds on), its whole text as DIR/NAME.txt
#   packaging/licenses.sh check TARGET DIR        fails unless DIR holds each of them, not empty
# TARGET is "windows" (the programs link their libraries statically) or "web" (the WebAssembly
# module). The Linux package links Debian's shared libraries, whose packages carry their own.
set -eu
action=$1
target=$2
dir=$3
root=$(cd "$(dirname "$0")/.." && pwd)

# The Debian package whose copyright file covers each library the target holds. libheif (and
# through it libde265 and dav1d) decodes HEIC and AVIF pictures; nlohmann-json is compiled into the
# JSON output; the rest are the picture decoders, zlib and each toolchain's runtime.
common="libjpeg62-turbo libpng16-16 libgif7 libwebp7 libwebpdemux2 libheif1 libde265-0 libdav1d6 nlohmann-json3-dev"
case $target in
windows) packages="$common libz-mingw-w64 mingw-w64-common" ;;
web) packages="$common zlib1g emscripten" ;;
*)
    echo "licenses.sh: unknown target '$target'" >&2
    exit 2
    ;;
esac

# The licences in /usr/share/common-licenses that the packages' copyright files refer to.
common_licenses() {
    for p in $packages; do
        grep -o 'common-licenses/[A-Za-z0-9.+-]*' "/usr/share/doc/$p/copyright" 2>/dev/null || true
    done | sed 's|.*/||; s|[.]$||' | sort -u
}

case $action in
copy)
    mkdir -p "$dir"
    # Windows readers expect CRLF line ends in a .txt file.
    if [ "${4:-}" = crlf ]; then convert='s/$/\r/'; else convert=''; fi
    sed -e "$convert" "$root/LICENSE" >"$dir/korvane.txt"
    for p in $packages; do
        file=/usr/share/doc/$p/copyright
        if [ ! -f "$file" ]; then
            echo "licenses.sh: $file is missing: install the Debian package $p" >&2
            exit 1
        fi
        sed -e "$convert" "$file" >"$dir/$p.txt"
    done
    for name in $(common_licenses); do
        sed -e "$convert" "/usr/share/common-licenses/$name" >"$dir/$name.txt"
    done
    ;;
check)
    for name in korvane $packages $(common_licenses) LGPL-3 GPL-3; do
        [ -s "$dir/$name.txt" ] || {
            echo "FAIL: no licence $name.txt in $dir" >&2
            exit 1
        }
    done
    grep -q 'Copyright (c) 2026 The Korvane developers' "$dir/korvane.txt" || {
        echo "FAIL: $dir/korvane.txt is not Korvane's licence" >&2
        exit 1
    }
    grep -q 'LGPL-3' "$dir/libheif1.txt" "$dir/libde265-0.txt" || {
        echo "FAIL: the LGPL libraries' licences do not name the LGPL" >&2
        exit 1
    }
    ;;
*)
    echo "licenses.sh: unknown action '$action'" >&2
    exit 2
    ;;
esac
