#!/usr/bin/env bash
# The Windows installer as a user meets it, under Wine in a Wine prefix of its own: installed
# quietly without administrator rights, over another build of the same version, which it replaces;
# the files, the Start-menu shortcut and its working folder, the entry in the list of installed
# programs and the "Open with" registration are there; the installed korvane-gui.exe started with a
# picture (as Explorer's "Open with" starts it) shows the picture in its dialog; uninstalled,
# nothing it put there is left.
#   tests/gui/tools/installer_test.sh BUILD_DIR MSI VERSION FIXTURES_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
msi=$2
version=$3
fixtures=$4
root=$(cd "$(dirname "$0")/../../.." && pwd)
wine_run=$root/tools/wine-run.sh
probe=$build/korvane_installed_program.exe

fail() {
  echo "installer_test.sh: $*" >&2
  exit 1
}
[ -d "$fixtures" ] || fail "fixtures folder $fixtures is missing"
[ -f "$msi" ] || fail "no installer at $msi"

# A fresh prefix: nothing of an earlier install or of the other tests. No menu entries on this
# machine's own desktop for what the installer makes (winemenubuilder).
export WINEPREFIX=$build/installer-test/wine
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export LC_ALL=C.UTF-8
rm -rf "$build/installer-test"
mkdir -p "$build/installer-test/work"
work=$build/installer-test/work

win() { "$wine_run" "$@" 2>/dev/null | tr -d '\r'; }
unix_path() { win winepath.exe -u "$1"; }
windows_path() { win winepath.exe -w "$1"; }
# reg.exe query KEY [OPTIONS]: its output, or a failure when the key or value is not there.
reg_query() { "$wine_run" reg.exe query "$@" 2>/dev/null | tr -d '\r'; }

win cmd.exe /c ver >/dev/null  # makes the prefix
local_app_data=$(win cmd.exe /c 'echo %LOCALAPPDATA%')
app_data=$(win cmd.exe /c 'echo %APPDATA%')
profile=$(win cmd.exe /c 'echo %USERPROFILE%')
install_dir="$local_app_data\\Programs\\Korvane"
unix_install_dir=$(unix_path "$install_dir")
link="$app_data\\Microsoft\\Windows\\Start Menu\\Programs\\Korvane GUI.lnk"

# The products named Korvane in the list of installed programs (wherever this Windows keeps a
# per-user one), one key a line.
korvane_entries() {
  local hive listing
  for hive in HKCU HKLM; do
    listing=$(reg_query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s) || continue
    awk '/^HKEY/ { key = $0 } /DisplayName.*REG_SZ.*Korvane$/ { print key }' <<<"$listing"
  done
}

# ---- another build of the same version first: the package replaces it ----
"$root/packaging/windows/make_msi.sh" "$build" "$version" "$build/windows-resources/korvane-gui.ico" \
  "$work/earlier.msi" --same-files >/dev/null
"$wine_run" msiexec.exe /i "$(windows_path "$work/earlier.msi")" /qn >/dev/null 2>&1 || fail "msiexec /i of the earlier build failed"
earlier=$(korvane_entries)
[ "$(wc -l <<<"$earlier")" = 1 ] && [ -n "$earlier" ] || fail "the earlier build is not listed once: $earlier"

# ---- install ----
"$wine_run" msiexec.exe /i "$(windows_path "$msi")" /qn >/dev/null 2>&1 || fail "msiexec /i failed ($?)"
entry=$(korvane_entries)
[ "$(wc -l <<<"$entry")" = 1 ] && [ -n "$entry" ] || fail "not listed once after the install: $entry"
[ "$entry" != "$earlier" ] || fail "the earlier build was not replaced"
stage=$build/msi/stage
for f in korvane-gui.exe korvane.exe README.txt $(cd "$stage" && ls licenses/*); do
  cmp "$stage/$f" "$unix_install_dir/$f" || fail "installed $f differs from the staged one"
done
[ "$(cd "$unix_install_dir" && find . -type f | sort)" = "$(cd "$stage" && find . -type f | sort)" ] ||
  fail "the install folder holds other files than the package's"

shortcut=$(win "$probe" shortcut "$link") || fail "no Start-menu shortcut at $link"
echo "$shortcut"
grep -qxF "target=$install_dir\\korvane-gui.exe" <<<"$shortcut" || fail "the shortcut does not start the installed program"
# Windows Installer writes a folder with its closing backslash.
grep -qxF "working-folder=$profile\\Documents\\" <<<"$shortcut" || fail "the shortcut does not start in Documents"

classes='HKCU\Software\Classes'
command=$(reg_query "$classes\\Applications\\korvane-gui.exe\\shell\\open\\command" /ve) ||
  fail "no open command under Applications\\korvane-gui.exe"
grep -qF "\"$install_dir\\korvane-gui.exe\" \"%1\"" <<<"$command" || fail "open command: $command"
reg_query "$classes\\Applications\\korvane-gui.exe" /v FriendlyAppName | grep -q 'Korvane GUI' ||
  fail "no FriendlyAppName"
for ext in .bmp .jpg .jpeg .jpe .jfif .png .gif .webp .txt; do
  reg_query "$classes\\Applications\\korvane-gui.exe\\SupportedTypes" /v "$ext" >/dev/null ||
    fail "$ext is not among the supported types"
  reg_query "$classes\\$ext\\OpenWithList\\korvane-gui.exe" >/dev/null || fail "not in the Open with list of $ext"
done

# The entry in the list of installed programs.
details=$(reg_query "$entry")
echo "$details"
grep -qE "DisplayVersion +REG_SZ +$version\$" <<<"$details" || fail "the entry does not say version $version"
grep -qE "UninstallString +REG_(EXPAND_)?SZ +.*[Mm]si[Ee]xec" <<<"$details" || fail "the entry has no uninstall command"
product=$(grep -o '{[0-9A-Fa-f-]*}' <<<"$entry" | head -1)
# The list shows the icon the installer keeps with the product (ARPPRODUCTICON), registered for
# this user.
products=$(reg_query 'HKCU\Software\Microsoft\Installer\Products' /s) || fail "no product registered for this user"
product_key=$(awk '/^HKEY/ { key = $0 } /ProductName.*REG_SZ.*Korvane$/ { print key }' <<<"$products" | head -1)
[ -n "$product_key" ] || fail "Korvane is not registered for this user"
icon=$(reg_query "$product_key" /v ProductIcon | sed -n 's/^ *ProductIcon *REG_SZ *//p')
[ -n "$icon" ] || fail "the product has no icon"
cmp "$(unix_path "$icon")" "$build/windows-resources/korvane-gui.ico" || fail "the product's icon is not the program's"

# ---- the installed program, started with a picture whose name is no ANSI text ----
picture="$work/Café 日本.jpg"
cp "$fixtures/jpeg/testorig.jpg" "$picture"
windows_picture=$(windows_path "$picture")
(cd "$work" && exec "$wine_run" "$unix_install_dir/korvane-gui.exe" "$windows_picture") >/dev/null 2>&1 &
program=$!
fields=$(win "$probe" fields) || { kill "$program" 2>/dev/null; fail "could not read the dialog"; }
echo "$fields"
expected="source=$windows_picture
type=GrayscaleFile2
name=Café 日本
output=Café 日本.hdb"
[ "$fields" = "$expected" ] || { kill "$program" 2>/dev/null; fail "the dialog shows other fields than expected: $expected"; }
timeout 60 tail --pid="$program" -f /dev/null || { kill "$program" 2>/dev/null; fail "the program did not end on Cancel"; }
wait "$program" || true

# ---- uninstall ----
"$wine_run" msiexec.exe /x "$product" /qn >/dev/null 2>&1 || fail "msiexec /x failed ($?)"
[ ! -e "$unix_install_dir" ] || fail "left in the install folder: $(cd "$unix_install_dir" && find . | tr '\n' ' ')"
[ ! -e "$(unix_path "$link")" ] || fail "the shortcut is left"
[ ! -e "$(unix_path "$icon")" ] || fail "the product's icon is left"
for key in "$classes\\Applications\\korvane-gui.exe" "HKCU\\Software\\Korvane" "$entry" "$product_key"; do
  if reg_query "$key" >/dev/null; then fail "left in the registry: $key"; fi
done
for ext in .bmp .jpg .jpeg .jpe .jfif .png .gif .webp .txt; do
  if reg_query "$classes\\$ext\\OpenWithList\\korvane-gui.exe" >/dev/null; then fail "left in the registry: $ext's Open with entry"; fi
done
echo "installed, opened a picture, uninstalled"
