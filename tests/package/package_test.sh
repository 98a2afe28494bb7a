#!/bin/sh
# The Debian package, checked the way a user meets it: built with CPack from this build tree,
# unpacked with dpkg-deb into a folder of its own, then its programs, manual pages, completion and
# desktop entry are used from there.
#   package_test.sh CHECK WORK_DIR BUILD_DIR CPACK LIST_TYPES FIXTURES_DIR
# CHECK "build" makes WORK_DIR/korvane_*.deb and unpacks it into WORK_DIR/root; the other checks
# (programs, manual-pages, completion, desktop-entry, copyright, lintian) read what it left there.
set -eu
check=$1
work=$2
build=$3
cpack=$4
list_types=$5
fixtures=$6
root=$work/root

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The option names of a help text: on lines that start with an option, up to the description.
options() {
    grep -- '^ *-[-A-Za-z]' | sed 's/^ *//; s/  .*//' | grep -o -- '--*[A-Za-z0-9][-A-Za-z0-9]*'
}

deb() {
    set -- "$work"/korvane_*.deb
    [ $# -eq 1 ] && [ -f "$1" ] || fail "expected one package in $work, found: $*"
    echo "$1"
}

case $check in
build)
    rm -rf "$work"
    mkdir -p "$work"
    "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
    package=$(deb)
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    [ "$(basename "$package")" = "korvane_${version}_$(dpkg --print-architecture).deb" ] ||
        fail "package file name $(basename "$package") (version $version)"
    dpkg-deb -x "$package" "$root"
    dpkg-deb -f "$package" >"$work/control"
    cat "$work/control"
    for field in Package Version Architecture Maintainer Depends Section Priority Description; do
        grep -q "^$field: ." "$work/control" || fail "no $field field in the control file"
    done
    [ "$(dpkg-deb -f "$package" Version)" = "$version" ] || fail "package version is not $version"
    # The dependencies come from the libraries the programs link.
    dpkg-deb -f "$package" Depends | grep -q 'libc6' || fail "Depends lacks libc6"
    dpkg-deb -f "$package" Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt widgets library"
    ;;

programs)
    for program in korvane korvane-gui; do
        [ -x "$root/usr/bin/$program" ] || fail "no /usr/bin/$program"
        file -L "$root/usr/bin/$program" | grep -q ', stripped' || fail "/usr/bin/$program is not stripped"
    done
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    [ "$("$root/usr/bin/korvane" --version)" = "korvane $version" ] ||
        fail "'korvane --version' says '$("$root/usr/bin/korvane" --version)', the package is $version"
    # A picture converted by the packaged program: the same bytes as from the build tree's own.
    [ -d "$fixtures" ] || fail "fixtures folder $fixtures is missing"
    out=$work/convert
    rm -rf "$out"
    mkdir -p "$out/packaged" "$out/built"
    (cd "$out" && "$root/usr/bin/korvane" convert "$fixtures/jpeg/testorig.jpg" --out-dir packaged) ||
        fail "the packaged korvane could not convert testorig.jpg"
    (cd "$out" && "$build/korvane" convert "$fixtures/jpeg/testorig.jpg" --out-dir built)
    cmp "$out/packaged/testorig.hdb" "$out/built/testorig.hdb" || fail "packaged and built conversions differ"
    "$root/usr/bin/korvane" inspect "$out/packaged/testorig.hdb" | grep -q 'verdict:  ok' ||
        fail "the packaged korvane does not find its own output sound"
    ;;

manual-pages)
    for page in korvane korvane-gui; do
        # man finds the page in the package's manual folder, and renders it without a warning.
        found=$(man --manpath="$root/usr/share/man" -w "$page") || fail "man does not find $page in the package"
        [ "$found" = "$root/usr/share/man/man1/$page.1.gz" ] || fail "man finds $page at $found"
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$found" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page(1) renders with warnings: $warnings"
        whatis=$(lexgrog "$found") || fail "no NAME line in $page(1): $whatis"
        echo "$whatis" | grep -q -- "\"$page - ." || fail "NAME line of $page(1): $whatis"
    done
    # Every command and every option of every help text is in korvane(1).
    text=$work/korvane.txt
    LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/korvane.1.gz" 2>/dev/null | col -b |
        sed 's/\xe2\x80\x90/-/g; s/\xe2\x88\x92/-/g' >"$text"
    korvane=$root/usr/bin/korvane
    commands=$("$korvane" --help | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p')
    [ -n "$commands" ] || fail "no commands in 'korvane --help'"
    # The part of the page about COMMAND: its subsection of COMMANDS, or DESCRIPTION for none.
    part() {
        awk -v command="$1" '
            /^[A-Z]/ { inside = (command == "" && $0 == "DESCRIPTION") }
            /^   [^ ]/ && command != "" { inside = ($0 == "   " command) }
            inside' "$text"
    }
    for command in "" $commands; do
        [ -z "$command" ] || grep -q "^   $command\$" "$text" || fail "korvane(1) has no subsection for $command"
        part "$command" >"$work/part.txt"
        # Each option heads an entry there (after the other names of the same option, if any).
        for option in $("$korvane" $command --help | options); do
            grep -E -q -- "^ {7}(-[^ ,]+( [A-Z][^ ,]*)?, )*$option([ ,=]|\$)" "$work/part.txt" ||
                fail "korvane(1) has no entry for $option of 'korvane $command --help'"
        done
    done
    for section in "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -q "^$section\$" "$text" || fail "korvane(1) has no $section section"
    done
    grep -q 'Korvane GUI.cfg' "$root/usr/share/man/man1/korvane-gui.1.gz" ||
        zcat "$root/usr/share/man/man1/korvane-gui.1.gz" | grep -q 'Korvane GUI.cfg' ||
        fail "korvane-gui(1) does not name its settings file"
    ;;

completion)
    file=$root/usr/share/bash-completion/completions/korvane
    [ -f "$file" ] || fail "no completion at /usr/share/bash-completion/completions/korvane"
    expected_types=$("$list_types" | sort | tr '\n' ' ')
    commands=$("$root/usr/bin/korvane" --help | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p' | sort | tr '\n' ' ')
    convert_options=$("$root/usr/bin/korvane" convert --help | options | grep -- '^--' | sort | tr '\n' ' ')
    # bash-completion loads the file from the package's data folder, as it does from /usr/share.
    # complete LINE WORD...: the words bash hands over for LINE, the cursor at its end.
    result=$(XDG_DATA_DIRS="$root/usr/share" BASH_COMPLETION_USER_DIR=/nonexistent bash -c '
        . /usr/share/bash-completion/bash_completion
        __load_completion korvane || { echo "not loaded"; exit 1; }
        try() {
            COMP_LINE=$1; shift
            COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_POINT=${#COMP_LINE}; COMPREPLY=()
            _korvane korvane "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"
            printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo
        }
        try "korvane " korvane ""
        try "korvane convert --type " korvane convert --type ""
        try "korvane convert -t " korvane convert -t ""
        try "korvane convert --" korvane convert --
        try "korvane convert --type=F" korvane convert --type = F
        rm -rf "$1/files" && mkdir -p "$1/files/folder" && cd "$1/files" && : >one.hdb && : >two.txt
        try "korvane inspect " korvane inspect ""
        try "korvane convert " korvane convert ""
        try "korvane convert --out-dir " korvane convert --out-dir ""
    ' sh "$work") || fail "the completion does not load: $result"
    line() { echo "$result" | sed -n "$1p"; }
    [ "$(line 1)" = "$commands" ] || fail "commands offered: '$(line 1)', expected '$commands'"
    [ "$(line 2)" = "$expected_types" ] || fail "types offered after --type: '$(line 2)', expected '$expected_types'"
    [ "$(line 3)" = "$expected_types" ] || fail "types offered after -t: '$(line 3)', expected '$expected_types'"
    [ "$(line 4)" = "$convert_options" ] || fail "convert options offered: '$(line 4)', expected '$convert_options'"
    [ "$(line 5)" = "$(echo "$expected_types" | tr ' ' '\n' | grep '^F' | tr '\n' ' ')" ] ||
        fail "types offered for F: '$(line 5)'"
    [ "$(line 6)" = "folder one.hdb " ] || fail "inspect offers '$(line 6)', expected databases and folders"
    echo "$(line 7)" | grep -q 'two.txt' || fail "convert offers '$(line 7)', expected every file"
    [ "$(line 8)" = "folder " ] || fail "--out-dir offers '$(line 8)', expected folders"
    echo "$result"
    ;;

desktop-entry)
    entry=$root/usr/share/applications/korvane-gui.desktop
    [ -f "$entry" ] || fail "no desktop entry"
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for size in 16x16 32x32; do
        [ -f "$root/usr/share/icons/hicolor/$size/apps/$icon.png" ] || fail "no $size icon $icon"
    done
    exec=$(sed -n 's/^Exec=//p' "$entry")
    # The program takes the one file a file manager hands it ("Open with", a drop on the entry).
    [ "${exec#* }" = "%f" ] || fail "the entry starts '$exec', not the program with one file (%f)"
    exec=${exec%% *}
    [ -x "$root/usr/bin/$exec" ] || fail "the entry starts $exec, which the package does not hold"
    # Offered for every picture kind the program reads and for plain text.
    types=$(sed -n 's/^MimeType=//p' "$entry" | tr ';' '\n' | grep . | sort | tr '\n' ' ')
    [ "$types" = "image/avif image/bmp image/gif image/heic image/heif image/jpeg image/png image/webp text/plain " ] ||
        fail "the entry is offered for '$types'"
    ;;

copyright)
    # Korvane's licence, in Debian's machine-readable form, with LICENSE's text word for word.
    file=$root/usr/share/doc/korvane/copyright
    [ -f "$file" ] || fail "no /usr/share/doc/korvane/copyright"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' "$file" ||
        fail "the copyright file is not in the machine-readable format"
    grep -q '^Copyright: 2026 The Korvane developers$' "$file" || fail "the copyright file names another holder"
    [ "$(grep -c '^License: Expat$' "$file")" = 2 ] || fail "the copyright file does not give the MIT (Expat) licence"
    words() { awk '/Permission is hereby granted/, /SOFTWARE\.$/' "$1" | sed 's/^ *//; /^\.$/d' | tr -s ' \n' '\n\n'; }
    source=$(cd "$(dirname "$0")/../.." && pwd)
    [ "$(words "$file")" = "$(words "$source/LICENSE")" ] || fail "the copyright file's licence text is not LICENSE's"
    ;;

lintian)
    # Errors fail; warnings are printed for the record.
    lintian --fail-on error --display-info "$(deb)"
    ;;

*)
    fail "unknown check $check"
    ;;
esac
