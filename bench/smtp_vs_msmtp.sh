#!/bin/sh
# One mail of 20 body lines to a local SMTP sink (aiosmtpd), sent N times by
# bench/smtp_send_one (TSmtpSendMail) and by Debian's msmtp, each run timed as a
# whole process, with /bin/true as the floor of process start.
# Usage: bench/smtp_vs_msmtp.sh [BUILD_DIR] [N]   (goal: ratio at most 0.25)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
n=${2:-50}
sender=$build/bin/smtp_send_one
[ -x "$sender" ] || { echo "build smtp_send_one first ($sender)" >&2; exit 2; }
command -v msmtp >/dev/null || { echo "msmtp is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill $sink 2>/dev/null; wait $sink 2>/dev/null; rm -rf "$work"' EXIT INT TERM
/usr/bin/python3 "$here/../tests/mail/smtp_sink.py" "$work" --raw-only > "$work/port" &
sink=$!
i=0
while ! grep -q PORT "$work/port" 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 300 ] || { echo "sink did not start" >&2; exit 1; }
  sleep 0.05
done
port=$(sed -n 's/^PORT //p' "$work/port")

# The same message for msmtp as smtp_send_one sends.
{
  printf 'From: <form@example.org>\r\nTo: <rcpt@example.org>\r\nSubject: Benchmark \r\n'
  printf 'Mime-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n'
  for k in $(seq 1 20); do
    printf 'Field %d : a value typed into the form, line %d\r\n' "$k" "$k"
  done
} > "$work/mail.txt"
printf 'defaults\nauth off\ntls off\n' > "$work/msmtprc"
chmod 600 "$work/msmtprc"

now() { date +%s%N; }
# Prints the mean wall time of N runs of the command, in microseconds.
timeit() {
  start=$(now)
  k=0
  while [ $k -lt "$n" ]; do
    "$@" || { echo "failed: $*" >&2; exit 1; }
    k=$((k + 1))
  done
  echo $(( ($(now) - start) / n / 1000 ))
}
msmtp_once() {
  msmtp -C "$work/msmtprc" --host=127.0.0.1 --port="$port" --domain=localhost \
        --from=form@example.org -- rcpt@example.org < "$work/mail.txt"
}

# One warm-up each, then the timed runs.
"$sender" 127.0.0.1 "$port"; msmtp_once
floor=$(timeit /bin/true)
ours=$(timeit "$sender" 127.0.0.1 "$port")
theirs=$(timeit msmtp_once)
count=$(ls "$work" | grep -c '\.eml$')

echo "mails stored by the sink: $count (expected $((2 * n + 2)))"
echo "/bin/true      : ${floor} us per run"
echo "smtp_send_one  : ${ours} us per mail"
echo "msmtp          : ${theirs} us per mail"
awk -v a="$ours" -v b="$theirs" -v f="$floor" 'BEGIN {
  printf "ratio smtp_send_one / msmtp: %.3f (goal <= 0.25)\n", a / b
  printf "ratio above the floor      : %.3f\n", (a - f) / (b - f) }'
