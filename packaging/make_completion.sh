#!/bin/sh
# Build step: writes the bash completion of korvane from the program's own help texts and the
# source-type table, so that it offers what this very build knows.
#   make_completion.sh KORVANE LIST_TYPES TEMPLATE OUTPUT
# KORVANE --help names the commands (lines indented by two spaces that start with a lower-case word)
# and the options that need no command; KORVANE COMMAND --help names the command's options (lines
# starting with "-x, --long VALUE", "--long=VALUE" and the like) and its operands (the Usage line);
# LIST_TYPES prints the type texts.
set -eu
korvane=$1
list_types=$2
template=$3
output=$4

# Prints "option" or "option=VALUE" for every option of a help text, short and long names alike.
options_of() {
    awk '
        /^ +--?[A-Za-z]/ {
            spec = $0
            sub(/^ +/, "", spec)
            sub(/  .*/, "", spec)            # the description starts after two spaces
            n = split(spec, names, /, */)
            value = ""
            for (i = 1; i <= n; i++) {       # the value named by any of the names
                if (match(names[i], /[ =\[]+[A-Z][A-Z0-9._-]*/)) {
                    value = substr(names[i], RSTART, RLENGTH)
                    sub(/^[ =\[]+/, "", value)
                }
            }
            for (i = 1; i <= n; i++) {
                name = names[i]
                sub(/[ =\[].*/, "", name)
                printf "%s%s\n", name, (value == "" ? "" : "=" value)
            }
        }'
}

commands=$("$korvane" --help | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p')
if [ -z "$commands" ]; then
    echo "make_completion.sh: no commands found in '$korvane --help'" >&2
    exit 1
fi
main_options=$("$korvane" --help | options_of | sed 's/=.*//' | tr '\n' ' ' | sed 's/ $//')
types=$("$list_types" | tr '\n' ' ' | sed 's/ $//')
if [ -z "$types" ]; then
    echo "make_completion.sh: '$list_types' printed no types" >&2
    exit 1
fi

cases=""
for command in $commands; do
    help=$("$korvane" "$command" --help)
    options=$(printf '%s\n' "$help" | options_of | tr '\n' ' ' | sed 's/ $//')
    # Operands are databases only when every word of the Usage line that is no option and not in
    # brackets ends in ".hdb".
    operands=$(printf '%s\n' "$help" | sed -n "s/^Usage: *[^ ]* *$command//p" | head -n 1 | sed 's/\[[^]]*\]//g' |
        awk '{ hdb = 0; other = 0
               for (i = 1; i <= NF; i++) { if ($i ~ /^-/) { i++; continue }
                                           if ($i ~ /\.hdb(\.\.\.)?$/) hdb = 1; else other = 1 }
               if (hdb && !other) print "hdb" }')
    cases="$cases        $command) options=\"$options\" operands=$operands ;;
"
done

awk -v commands="$(echo $commands)" -v types="$types" -v main_options="$main_options" -v cases="$cases" '
    /^@KORVANE_COMMAND_CASES@$/ { printf "%s", cases; next }
    { gsub(/@KORVANE_COMMANDS@/, commands); gsub(/@KORVANE_TYPES@/, types)
      gsub(/@KORVANE_MAIN_OPTIONS@/, main_options); print }' "$template" >"$output.tmp"
mv "$output.tmp" "$output"
