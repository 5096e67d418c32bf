#!/usr/bin/env bash
# Takes the README's screenshots of torvexcfg under Xvfb: the main window and
# the options dialog, over a small sample configuration in a temporary folder.
#   bash scripts/editor-screenshots.sh [build-dir]     (default: build)
# Writes docs/torvexcfg-main.png and docs/torvexcfg-options.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}
exe="$root/$build/bin/torvexcfg"
[ -x "$exe" ] || { echo "no $exe: build first (bash scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A sample configuration, so the shots show what a site owner fills in.
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
d = sys.argv[1]
rec = bytearray(1188)
struct.pack_into('<i', rec, 0, 17)
def put(off, s):
    b = s.encode('latin-1'); rec[off] = len(b); rec[off + 1:off + 1 + len(b)] = b
put(4, '/var/www/shop/thanks.htm'); put(260, 'webform@example.org')
put(341, 'orders@example.org'); put(422, ''); put(503, '')
put(759, 'Order from the web shop'); put(840, 'mail.example.org')
put(921, '25'); put(942, 'jj'); put(1104, 'v1')
open(d + '/TORVEX.INI', 'wb').write(rec)
open(d + '/TORVEX.ALL', 'wb').write(b'orders@example.org\r\nsupport@example.org\r\n')
open(d + '/TORVEX.TOP', 'wb').write(b'<--- Top of form \r\n---------------->\r\n')
open(d + '/TORVEX.BOT', 'wb').write(b'<--- Bottom of form \r\n---------------->\r\n')
PY

# Xvfb picks a free display and tells it on a pipe.
exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
exec 3<&-

mkdir -p "$root/docs"
(cd "$work" && DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$exe" --screenshot "$root/docs")
echo "wrote docs/torvexcfg-main.png and docs/torvexcfg-options.png"
