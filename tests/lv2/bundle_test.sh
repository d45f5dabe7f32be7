#!/bin/sh
# The built bundle against the LV2 specifications' own Turtle files
# (sord_validate), and found and read by lilv's tools (lv2ls, lv2info).
#   bundle_test.sh LV2_FOLDER    (the folder that holds tarvel.lv2)
set -u
folder=$1
uri=urn:mossgrove:tarvel
for tool in sord_validate lv2ls lv2info; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (scripts/install-deps test installs it)"
    exit 77
  fi
done
specs=
for dir in /usr/lib/x86_64-linux-gnu/lv2 /usr/lib/lv2; do
  if [ -f "$dir/core.lv2/lv2core.ttl" ]; then specs=$dir; break; fi
done
if [ -z "$specs" ]; then
  echo "SKIP: the LV2 specifications' Turtle files (lv2-dev) are not installed"
  exit 77
fi
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Only LV2's own vocabulary bundles (the ones that define the terms our
# Turtle uses): the plug-ins of other programs installed beside them are
# theirs to validate.
vocabulary_files=
for manifest in "$specs"/*.lv2/manifest.ttl; do
  if grep -q 'a lv2:Specification\|a owl:Ontology' "$manifest"; then
    vocabulary_files="$vocabulary_files $(find "$(dirname "$manifest")" -name '*.ttl')"
  fi
done
report=$(sord_validate $vocabulary_files "$folder"/tarvel.lv2/*.ttl 2>&1)
status=$?
echo "$report" | tail -n 20
[ $status -eq 0 ] || fail "sord_validate exited with $status"
echo "$report" | grep -q '^Found 0 errors' || fail "sord_validate found errors"

LV2_PATH=$folder lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"
info=$(LV2_PATH=$folder lv2info "$uri" 2>&1) || fail "lv2info failed"
echo "$info" | grep -q 'Name: *Tarvel MIDI Arpeggiator' || fail "lv2info: no name"
echo "$info" | grep -q 'Has latency: *yes' || fail "lv2info: no latency port"
# The lists' entries, in the window's own texts.
for text in '"Order Received"' '"Not active"' '"MIDI Ch 16"' '"4 octaves"' \
            '"Stacato"' '"External"'; do
  echo "$info" | grep -q "$text" || fail "lv2info: no scale point $text"
done
exit $failed
