#!/usr/bin/env bash
# Demo: sets up the machine, builds, starts a local SMTP sink and lighttpd on
# 127.0.0.1 serving examples/ with torvex as its CGI program, submits the
# sample form once and prints the answer page and the mail that arrived.
#
#   bash scripts/demo.sh                 # one submission, then everything stops
#   bash scripts/demo.sh --serve [PORT]  # keep both running; open the printed address
set -euo pipefail
cd "$(dirname "$0")/.."

serve=0
port=""
if [ "${1:-}" = "--serve" ]; then
  serve=1
  port="${2:-}"
elif [ $# -gt 0 ]; then
  echo "usage: bash scripts/demo.sh [--serve [PORT]]" >&2
  exit 2
fi

bash scripts/install-deps.sh
bash scripts/build.sh

if [ ! -x build/bin/torvex ]; then
  echo "demo: build/bin/torvex was not built; the mailer program is missing from this tree" >&2
  exit 1
fi

exec /usr/bin/python3 - "$PWD" "$serve" "$port" <<'PYTHON'
import email.policy, os, re, shutil, signal, subprocess, sys, tempfile, threading, time, urllib.parse

repo, serve, port = sys.argv[1], sys.argv[2] == "1", sys.argv[3]
sys.path.insert(0, os.path.join(repo, "tests"))
sys.path.insert(0, os.path.join(repo, "examples", "config"))
from support.lighttpd import Lighttpd
from support.smtp_sink import SmtpSink
import write_config

root = tempfile.mkdtemp(prefix="torvex-demo-")
cgi_dir = os.path.join(root, "cgi-bin")
os.makedirs(cgi_dir)
shutil.copy2(os.path.join(repo, "build", "bin", "torvex"), cgi_dir)
shutil.copy2(os.path.join(repo, "examples", "answer.html"), cgi_dir)

sink = SmtpSink(os.path.join(root, "mail")).start()
write_config.write(cgi_dir, "127.0.0.1", sink.port)
web = Lighttpd(root, os.path.join(repo, "examples"), cgi_dir)
web.start(port=int(port) if port else None)


def show_mail(msg):
    print("--- mail from %s to %s ---" % (msg.mail_from, ", ".join(msg.rcpt_tos)))
    print(msg.raw.decode("utf-8", "replace").replace("\r\n", "\n"))
    m = msg.message
    part = next((p for p in m.walk() if p.get_content_type() == "text/plain"), m)
    text = part.get_payload(decode=True).decode(part.get_content_charset() or "iso-8859-1",
                                                "replace")
    print("--- the mail's text, decoded ---")
    print(text.replace("\r\n", "\n"))


try:
    print("SMTP sink on 127.0.0.1:%d, mails kept in %s" % (sink.port, sink.directory))
    print("lighttpd on %s serving %s, torvex in %s" % (web.base_url,
          os.path.join(repo, "examples"), cgi_dir))
    if serve:
        print()
        print("Open %s/form.html in a browser. Ctrl-C stops the demo." % web.base_url)
        stop = threading.Event()
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, lambda *_: stop.set())
        seen = 0
        while not stop.wait(0.5):
            msgs = sink.messages()
            for msg in msgs[seen:]:
                show_mail(msg)
            seen = len(msgs)
    else:
        fields = [("MAILSUBJECT", "Sample form"), ("name", "Demo Visitor"),
                  ("email", "visitor@example.net"), ("colour", "red"), ("colour", "blue"),
                  ("message", "Hello from the demo.\r\nA second line.")]
        body = urllib.parse.urlencode(fields)
        print("\n=== POST %s/cgi-bin/torvex  %s" % (web.base_url, body))
        res = subprocess.run(["curl", "-s", "-i", "--max-time", "60", "--data-binary", body,
                              web.url("/cgi-bin/torvex")], capture_output=True)
        print("\n=== answer page ===")
        print(res.stdout.decode("utf-8", "replace").replace("\r\n", "\n"))
        msgs = sink.wait_for(1, timeout=10)
        print("\n=== mail received by the sink ===")
        if not msgs:
            print("(none)")
            sys.exit(1)
        for msg in msgs:
            show_mail(msg)
finally:
    web.stop()
    sink.stop()
    shutil.rmtree(root, ignore_errors=True)
PYTHON
