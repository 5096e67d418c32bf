#!/usr/bin/env bash
# The whole request of torvex timed beside a minimal C CGI program (hello_cgi):
#  1. one CGI process per request, started directly: POST of a 15-field form,
#     configuration read, counter stored, mail sent to a local SMTP sink, page
#     written; median wall and CPU time of each, and their ratio (goal: torvex
#     at most 3 times hello_cgi);
#  2. requests per second through lighttpd with ab at concurrency 2 (goal:
#     torvex at least 0.6 times hello_cgi).
#
#   bash bench/request_bench.sh [BUILD_DIR]     (default: build)
# Environment: RUNS (direct runs of each, default 300), REQUESTS (ab requests, default 2000).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
for prog in torvex hello_cgi; do
  if [ ! -x "$build/bin/$prog" ]; then
    echo "request_bench: $build/bin/$prog is missing; build it first:" >&2
    echo "  cmake -S . -B $build -G Ninja && cmake --build $build --target torvex hello_cgi" >&2
    exit 1
  fi
done
command -v ab >/dev/null || { echo "request_bench: ab (apache2-utils) is needed" >&2; exit 1; }

exec /usr/bin/python3 - "$PWD" "$build" "${RUNS:-300}" "${REQUESTS:-2000}" <<'PYTHON'
import os, re, shutil, statistics, subprocess, sys, tempfile, time, urllib.parse

repo, build, runs, requests = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
sys.path.insert(0, os.path.join(repo, "tests"))
from support import config_files, smtp_sink
from support.lighttpd import Site

FIELDS = [
    ("name", "Ann Example"), ("email", "ann@example.net"), ("phone", "+49 221 555 0100"),
    ("company", "Example GmbH"), ("street", "Hauptstrasse 1"), ("city", "Koeln"),
    ("zip", "50667"), ("country", "Germany"), ("product", "Widget 3000"),
    ("quantity", "12"), ("colour", "blue"), ("size", "L"), ("delivery", "express"),
    ("newsletter", "yes"),
    ("message", "Please send an offer for the widgets above, delivered by the end "
                "of the month. Thank you! " * 3),
]
BODY = urllib.parse.urlencode(FIELDS).encode()
assert len(FIELDS) == 15

tmp = tempfile.mkdtemp(prefix="torvex-bench-")
sink_proc, sink_port = smtp_sink.start_process(os.path.join(tmp, "mail"), "--fast-discard")
site = None
try:
    site = Site(os.path.join(build, "bin", "torvex"), root=os.path.join(tmp, "site"),
                extra_programs=[os.path.join(build, "bin", "hello_cgi")])
    config_files.write_config(
        site.cgi_dir,
        ini=dict(Counter=1, FromAddress="webform@shop.example", ToAddress="orders@shop.example",
                 Subject="Order", MailHost="127.0.0.1", MailPort=str(sink_port),
                 Options="jj", FormatMark="v1"),
        allowed=["orders@shop.example"])
    body_file = os.path.join(tmp, "body")
    with open(body_file, "wb") as f:
        f.write(BODY)

    env = {
        "PATH": "/usr/bin:/bin", "GATEWAY_INTERFACE": "CGI/1.1",
        "SERVER_SOFTWARE": "lighttpd/1.4", "SERVER_NAME": "127.0.0.1", "SERVER_PORT": "80",
        "SERVER_PROTOCOL": "HTTP/1.1", "REQUEST_METHOD": "POST", "SCRIPT_NAME": "/cgi-bin/x",
        "REMOTE_ADDR": "127.0.0.1", "CONTENT_TYPE": "application/x-www-form-urlencoded",
        "CONTENT_LENGTH": str(len(BODY)), "QUERY_STRING": "",
    }

    def run_once(prog):
        with open(body_file, "rb") as stdin:
            t0 = time.perf_counter()
            p = subprocess.Popen([prog], stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=env, cwd=site.cgi_dir)
            out = p.stdout.read()
            _, status, usage = os.wait4(p.pid, 0)
            wall = time.perf_counter() - t0
            p.returncode = os.waitstatus_to_exitcode(status)
            p.stdout.close()
        if b"Thank you" not in out:
            sys.exit("request_bench: %s did not answer with its page: %r"
                     % (os.path.basename(prog), out[:300]))
        return wall, usage.ru_utime + usage.ru_stime

    progs = {name: os.path.join(site.cgi_dir, name) for name in ("hello_cgi", "torvex")}
    for name in progs:          # warm the page cache
        for _ in range(5):
            run_once(progs[name])
    times = {name: ([], []) for name in progs}
    for _ in range(runs):       # side by side: one of each, in turn
        for name, prog in progs.items():
            wall, cpu = run_once(prog)
            times[name][0].append(wall)
            times[name][1].append(cpu)
    counter = config_files.read_ini(os.path.join(site.cgi_dir, "TORVEX.INI"))["Counter"]

    print("Whole request, one CGI process each: POST of a %d-field form (%d bytes), "
          "%d runs of each, medians" % (len(FIELDS), len(BODY), runs))
    med = {}
    for name in progs:
        wall, cpu = statistics.median(times[name][0]), statistics.median(times[name][1])
        med[name] = wall
        print("  %-10s %8.3f ms wall  %8.3f ms cpu" % (name, wall * 1e3, cpu * 1e3))
    ratio = med["torvex"] / med["hello_cgi"]
    print("  torvex / hello_cgi: %.2f  (goal: at most 3)  %s"
          % (ratio, "MET" if ratio <= 3 else "MISSED"))
    print("  counter in TORVEX.INI after the runs: %d" % counter)

    site.start()

    def ab(name):
        url = site.url("/cgi-bin/" + name)
        subprocess.run(["ab", "-q", "-n", "50", "-c", "2", "-p", body_file,
                        "-T", "application/x-www-form-urlencoded", url],
                       capture_output=True, check=True)
        res = subprocess.run(["ab", "-q", "-n", str(requests), "-c", "2", "-p", body_file,
                              "-T", "application/x-www-form-urlencoded", url],
                             capture_output=True, text=True, check=True)
        rps = float(re.search(r"Requests per second:\s+([\d.]+)", res.stdout).group(1))
        failed = int(re.search(r"Failed requests:\s+(\d+)", res.stdout).group(1))
        non2xx = re.search(r"Non-2xx responses:\s+(\d+)", res.stdout)
        return rps, failed + (int(non2xx.group(1)) if non2xx else 0)

    print("Through lighttpd, ab -c 2 -n %d, POST of the same form:" % requests)
    rps = {}
    for name in progs:
        rps[name], bad = ab(name)
        print("  %-10s %8.1f requests/s%s" % (name, rps[name],
              "" if not bad else "  (%d failed or non-2xx)" % bad))
    ratio = rps["torvex"] / rps["hello_cgi"]
    print("  torvex / hello_cgi: %.2f  (goal: at least 0.6)  %s"
          % (ratio, "MET" if ratio >= 0.6 else "MISSED"))
finally:
    if site is not None:
        site.stop()
    sink_proc.terminate()
    sink_proc.wait(10)
    shutil.rmtree(tmp, ignore_errors=True)
PYTHON
