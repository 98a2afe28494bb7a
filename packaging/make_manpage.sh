#!/bin/sh
# Build step: writes the manual page korvane(1) from the program's own help texts, so that the page
# and `--help` cannot drift apart.
#   make_manpage.sh KORVANE STATIC_INCLUDE OUTPUT
# help2man turns `korvane --help` into NAME, SYNOPSIS and DESCRIPTION; every command named in that
# help gets a subsection of COMMANDS made by help2man from `korvane COMMAND --help`; STATIC_INCLUDE
# adds what no help text says (exit status in detail, examples, see also).
set -eu
korvane=$1
static_include=$2
output=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The commands are the help's lines indented by two spaces that start with a lower-case word.
commands=$("$korvane" --help | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p')
if [ -z "$commands" ]; then
    echo "make_manpage.sh: no commands found in '$korvane --help'" >&2
    exit 1
fi

{
    echo "[COMMANDS]"
    for command in $commands; do
        # A page for the command alone; its SYNOPSIS, DESCRIPTION and OPTIONS become one subsection.
        help2man --no-info --help-option="$command --help" --version-string=0 \
                 --name="$command" "$korvane" >"$work/$command.1"
        sed -n '/^\.SH SYNOPSIS$/,$p' "$work/$command.1" | awk -v command="$command" '
            NR == 1 { print ".SS " command; next }           # the SYNOPSIS heading
            /^\.SH (DESCRIPTION|OPTIONS)$/ { print ".PP"; next }
            /^\.S[HS] / { sub(/^\.S[HS] /, ""); print ".PP"; print ".I " $0; next }  # no headings inside
            { print }'
    done
} >"$work/commands.h2m"

help2man --no-info --include="$work/commands.h2m" --include="$static_include" \
         --output="$work/korvane.1" "$korvane"
mv "$work/korvane.1" "$output"
