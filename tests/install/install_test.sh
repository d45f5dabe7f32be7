#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR: the installed program runs
# from there on its own libraries, answers --version, starts and ends with
# code 0 and keeps its settings in $XDG_CONFIG_HOME/tarvel/; the desktop
# entry, the AppStream metadata, the file type and the manual page pass
# their tools; the LV2 bundle lies where hosts look for it.
#   install_test.sh <build dir>
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

prefix=/usr
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$work/install.log"
share="$root$prefix/share"
program="$root$prefix/bin/tarvelmain"
id=net.mossgrove.tarvel

for file in "$program" "$share/applications/$id.desktop" \
  "$share/metainfo/$id.metainfo.xml" "$share/mime/packages/$id.xml" \
  "$share/icons/hicolor/scalable/apps/$id.svg" \
  "$share/icons/hicolor/48x48/apps/$id.png" \
  "$share/man/man1/tarvelmain.1" "$share/tarvel/help/index.html"; do
  [ -e "$file" ] || fail "not installed: ${file#"$root"}"
done

# The program's own libraries come from the install, not from the build.
libraries=$(ldd "$program")
for library in libtarveltick.so libtarvelplatform.so libtarvelsystem.so; do
  echo "$libraries" | grep -q "$library => $root" ||
    fail "$library is not taken from the install: $(echo "$libraries" | grep "$library")"
done

# The test backend belongs to the tests: nothing installed holds it.
for binary in "$program" $(find "$root" -name "*.so*" -type f); do
  test_code=$(nm -D --defined-only "$binary" | c++filt |
    grep "tarvel::testing::" || true)
  [ -z "$test_code" ] ||
    fail "${binary#"$root"} holds test code: $(echo "$test_code" | head -n 1)"
done

export QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
version=$("$program" --version 2>&1) || fail "--version: exit code $?"
[[ "$version" == "tarvelmain 1."* ]] || fail "--version printed: $version"

"$program" >"$work/run.log" 2>&1 &
pid=$!
sleep 2
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || { fail "installed program: exit code $code"; cat "$work/run.log"; }
size=$(stat -c %s "$XDG_CONFIG_HOME/tarvel/arpeggio.set" 2>/dev/null || echo none)
[ "$size" = 459 ] || fail "settings under \$XDG_CONFIG_HOME/tarvel: $size bytes"
[ -e "$root$prefix/bin/arpeggio.set" ] && fail "settings went beside the installed program"

desktop-file-validate "$share/applications/$id.desktop" ||
  fail "desktop-file-validate"
grep -q "^MimeType=application/x-tarvel-arpeggio;" \
  "$share/applications/$id.desktop" || fail "the desktop entry takes no .arp"
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { fail "appstreamcli validate"; cat "$work/appstream.log"; }

# The file type database built from our XML knows the name and the magic.
update-mime-database "$share/mime" >"$work/mime.log" 2>&1 ||
  { fail "update-mime-database"; cat "$work/mime.log"; }
grep -q "application/x-tarvel-arpeggio:\*\.arp" "$share/mime/globs2" ||
  fail "the file type has no *.arp glob"
grep -q "application/x-tarvel-arpeggio" "$share/mime/magic" ||
  fail "the file type has no magic"

page=$(MANWIDTH=80 man -l "$share/man/man1/tarvelmain.1" 2>"$work/man.log") ||
  fail "man -l: exit code $?"
for text in "tarvelmain" "--client-name NAME" "NSM_URL" "EXIT STATUS"; do
  echo "$page" | grep -qF -- "$text" || fail "the manual page lacks \"$text\""
done
[ -s "$work/man.log" ] && { fail "man -l warned"; cat "$work/man.log"; }

# The offline renderer: installed beside the program, on the same libraries,
# with a page of its own; it renders a file from the install.
render="$root$prefix/bin/tarvel-render"
[ -x "$render" ] || fail "not installed: $prefix/bin/tarvel-render"
# ldd's whole output first: grep -q quits at its match, and under pipefail
# an ldd still writing then dies of SIGPIPE and fails the check.
render_libraries=$(ldd "$render")
echo "$render_libraries" | grep -q "libtarveltick.so => $root" ||
  fail "tarvel-render does not take libtarveltick.so from the install"
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\14\0\220\74\100\140\200\74\0\0\377\57\0' \
  >"$work/in.mid"
"$render" "$work/in.mid" "$work/out.mid" || fail "tarvel-render: exit code $?"
[ -s "$work/out.mid" ] || fail "tarvel-render wrote no file"
page=$(MANWIDTH=80 man -l "$share/man/man1/tarvel-render.1" 2>"$work/man.log") ||
  fail "man -l tarvel-render.1: exit code $?"
echo "$page" | grep -qF -- "--tempo-from-file" ||
  fail "the renderer's manual page lacks \"--tempo-from-file\""
[ -s "$work/man.log" ] && { fail "man -l tarvel-render.1 warned"; cat "$work/man.log"; }

# The LV2 plug-in: its bundle where hosts look (lib/lv2/), carrying its own
# engine (no library of the program's), found by lilv in the install.
bundle="$root$prefix/lib/lv2/tarvel.lv2"
for file in manifest.ttl tarvel.ttl tarvel.so; do
  [ -e "$bundle/$file" ] || fail "not installed: $prefix/lib/lv2/tarvel.lv2/$file"
done
plugin_libraries=$([ -e "$bundle/tarvel.so" ] && ldd "$bundle/tarvel.so")
if echo "$plugin_libraries" | grep -q libtarvel; then
  fail "tarvel.so needs a library of the program: $(ldd "$bundle/tarvel.so" | grep libtarvel)"
fi
if command -v lv2info >/dev/null; then
  info=$(LV2_PATH="$root$prefix/lib/lv2" lv2info urn:mossgrove:tarvel 2>&1) || true
  echo "$info" | grep -q "Bundle: *file://$bundle/" ||
    fail "lv2info does not find the installed bundle"
else
  echo "lv2info is not installed: the installed bundle is not read by lilv"
fi

[ "$failures" -eq 0 ] && echo "install: every check passes"
exit "$failures"
