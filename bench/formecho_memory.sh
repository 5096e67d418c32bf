#!/usr/bin/env bash
# Peak resident size of formecho receiving a multipart upload, beside `cat`
# copying the same bytes into a file. Run by hand after a build:
#
#   bench/formecho_memory.sh [build-dir] [MiB ...]      (default: build, 8 64)
#
# Goal: formecho stays under 4 MiB and does not grow with the upload.
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(8 64)

program="$build/bin/formecho"
[ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d /tmp/formecho_memory.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A copy of its own, so its upload and log files land in the work folder.
cp "$program" "$work/formecho"

peak_kib() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }
seconds() { sed -n 's/^[[:space:]]*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1"; }

boundary=----FormEchoBench7MA4YWxkTrZu0gW
printf '%-8s %14s %14s %12s %12s %8s\n' "upload" "formecho KiB" "cat KiB" "formecho s" "cat s" "ok"
for mib in "${sizes[@]}"; do
  body="$work/body"
  {
    printf -- '--%s\r\nContent-Disposition: form-data; name="note"\r\n\r\nbench\r\n' "$boundary"
    printf -- '--%s\r\nContent-Disposition: form-data; name="doc"; filename="upload.bin"\r\n' "$boundary"
    printf 'Content-Type: application/octet-stream\r\n\r\n'
    head -c $((mib * 1024 * 1024)) /dev/urandom
    printf '\r\n--%s--\r\n' "$boundary"
  } > "$body"
  length=$(stat -c %s "$body")

  env -i SERVER_SOFTWARE=bench REQUEST_METHOD=POST FORMECHO_READ_LIMIT=2000000000 \
    CONTENT_TYPE="multipart/form-data; boundary=$boundary" CONTENT_LENGTH="$length" \
    /usr/bin/time -v -o "$work/fe.time" "$work/formecho" < "$body" > "$work/fe.out"
  /usr/bin/time -v -o "$work/cat.time" cat "$body" > "$work/cat.out"

  ok=yes
  grep -q '^doc_FILENAME=' "$work/fe.out" || ok=no
  printf '%-8s %14s %14s %12s %12s %8s\n' "${mib}MiB" "$(peak_kib "$work/fe.time")" \
    "$(peak_kib "$work/cat.time")" "$(seconds "$work/fe.time")" "$(seconds "$work/cat.time")" "$ok"
  rm -f "$body" "$work/cat.out"
done
echo "goal: formecho under 4096 KiB at every size"
