#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it as a user would
# meet it: the desktop entry, the AppStream metainfo and the package itself
# pass their validators (lintian without errors), and the programs run from
# the package unpacked into a temporary root: the desktop program's release
# self-check passes, and korvo-server serves with its data in the user's
# folder, never beside itself. Needs a display for the self-check (the test
# run gives it Xvfb).
# Usage: scripts/check-package.sh [build dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(realpath "${1:-build}")"

(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls -t "$build"/korvo_*.deb | head -n 1)"
echo "Package: $deb"

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill -INT "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/lv.izaro.korvo.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/lv.izaro.korvo.metainfo.xml"
lintian --fail-on error --tag-display-limit 0 "$deb"

# Every library the interface bundles has its licence in the copyright file.
for vendored in "$root"/usr/lib/korvo/static/vendor/*/; do
  library="$(basename "$vendored")"
  library="${library%-*}"
  if ! grep -q -F "Files: usr/lib/korvo/static/vendor/$library-*/*" "$root/usr/share/doc/korvo/copyright"; then
    echo "the copyright file does not name the bundled $library" >&2
    exit 1
  fi
done

# The programs are hardened as Debian builds its own: position-independent,
# their relocations read-only and bound at start, a stack protector and
# checked buffer functions (lintian's hardening tags must not show either).
for program in korvo korvo-server; do
  binary="$root/usr/lib/korvo/$program"
  dynamic="$(readelf -d "$binary")"
  symbols="$(readelf --dyn-syms -W "$binary")"
  for wanted in BIND_NOW PIE; do
    grep -q -w "$wanted" <<<"$dynamic" || { echo "$program is not linked with $wanted" >&2; exit 1; }
  done
  readelf -lW "$binary" | grep -q GNU_RELRO || { echo "$program has no read-only relocations" >&2; exit 1; }
  grep -q "__stack_chk_fail" <<<"$symbols" || { echo "$program has no stack protector" >&2; exit 1; }
  grep -q -E "__[a-z]+_chk@" <<<"$symbols" || { echo "$program has no checked buffer functions" >&2; exit 1; }
done
if lintian --tag-display-limit 0 -I "$deb" 2>/dev/null | grep -E "hardening-"; then
  echo "lintian finds the programs not hardened" >&2
  exit 1
fi

# Two packages of one build are the same bytes, whatever the times of the
# files they are made from (SOURCE_DATE_EPOCH, or the release's date).
cp "$deb" "$work/first.deb"
find "$build/packaging" -maxdepth 1 -type f -exec touch {} +
touch "$build/korvo/desktop/korvo" "$build/korvo/server/korvo-server"
(cd "$build" && cpack -G DEB >/dev/null)
cmp -s "$work/first.deb" "$deb" || { echo "a second package of the same build differs from the first" >&2; exit 1; }

# The installed programs name no folder of the tree they were built from:
# they use only the files installed beside them.
for program in korvo korvo-server; do
  if grep -a -q -F "$PWD" "$root/usr/lib/korvo/$program"; then
    echo "$program names the source tree $PWD" >&2
    exit 1
  fi
done

for size in 16x16 24x24 32x32 48x48 64x64 128x128 256x256 512x512; do
  test -f "$root/usr/share/icons/hicolor/$size/apps/lv.izaro.korvo.png"
done
test -f "$root/usr/share/icons/hicolor/scalable/apps/lv.izaro.korvo.svg"
"$root/usr/bin/korvo" --version | grep -q '^KORVO '

# The release self-check of the unpacked desktop program.
export HOME="$work/home"
unset LOCALAPPDATA IZARO_DESKTOP KORVO_PORT
mkdir -p "$HOME"
IZARO_SMOKE_PROFILE="$work/profile" IZARO_SMOKE_RESULT="$work/smoke.json" \
  timeout 120 "$root/usr/bin/korvo" --release-smoke
python3 - "$work/smoke.json" <<'PY'
import json, sys
result = json.load(open(sys.argv[1]))
if result.get("ok") is not True:
    sys.exit("release self-check failed: %s" % result)
PY

# The unpacked server: the port it bound, the index page, the data in the user's folder.
KORVO_PORT=0 timeout 60 "$root/usr/bin/korvo-server" > "$work/server.out" 2> "$work/server.err" &
server_pid=$!
python3 - "$work/server.out" "$HOME" "$root/usr/lib/korvo" <<'PY'
import os, sys, time, urllib.request
out, home, installed = sys.argv[1:]
line = ""
for _ in range(200):
    line = open(out).read()
    if line.endswith("\n"):
        break
    time.sleep(0.05)
if not line.startswith("KORVO: http://127.0.0.1:"):
    sys.exit("korvo-server printed no address: %r" % line)
address = line.split(" ", 1)[1].strip()
with urllib.request.urlopen(address + "/", timeout=10) as answer:
    if answer.status != 200 or b"<html" not in answer.read():
        sys.exit("korvo-server did not serve its index page")
db = os.path.join(home, "IZARO Product Family", "KORVO", "data", "korvo.db")
if not os.path.isfile(db):
    sys.exit("korvo-server kept no database in the user's folder: " + db)
if os.path.exists(os.path.join(installed, "data")):
    sys.exit("korvo-server wrote its data beside itself")
PY
kill -INT "$server_pid"
wait "$server_pid"
server_pid=""
echo "Package checks passed."
