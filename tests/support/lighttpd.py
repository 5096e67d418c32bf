"""Runs Debian's lighttpd on 127.0.0.1 for tests and demos.

A Site is a temporary tree:

    root/docroot/     served at /           (static pages, e.g. the sample form)
    root/cgi-bin/     served at /cgi-bin/   (torvex and its four files)
    root/lighttpd.conf, root/error.log

Only /cgi-bin/torvex (and any extra program named in `programs`) runs as CGI;
everything else under /cgi-bin/ is refused, so the configuration files lying
beside the program can never be downloaded.
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time

LIGHTTPD = "/usr/sbin/lighttpd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Lighttpd:
    def __init__(self, root, docroot, cgi_dir, programs=("torvex",), environment=None):
        self.root = root
        self.docroot = docroot
        self.cgi_dir = cgi_dir
        self.programs = list(programs)
        self.environment = dict(environment or {})
        self.port = None
        self.proc = None
        self.conf = os.path.join(root, "lighttpd.conf")
        self.error_log = os.path.join(root, "error.log")

    @property
    def base_url(self):
        return "http://127.0.0.1:%d" % self.port

    def url(self, path):
        return self.base_url + path

    def write_config(self):
        env = ", ".join("%s => %s" % (_quote(k), _quote(v))
                        for k, v in self.environment.items())
        allowed = "|".join(p.replace(".", "\\.") for p in self.programs)
        lines = [
            'server.modules = ("mod_access", "mod_alias", "mod_setenv", "mod_cgi")',
            "server.bind = %s" % _quote("127.0.0.1"),
            "server.port = %d" % self.port,
            "server.document-root = %s" % _quote(self.docroot),
            "server.errorlog = %s" % _quote(self.error_log),
            "server.max-connections = 256",
            'index-file.names = ("index.html")',
            'mimetype.assign = (".html" => "text/html; charset=utf-8", '
            '".css" => "text/css", ".txt" => "text/plain; charset=utf-8")',
            'alias.url = ("/cgi-bin/" => %s)' % _quote(self.cgi_dir.rstrip("/") + "/"),
            '$HTTP["url"] =~ "^/cgi-bin/" {',
            '  $HTTP["url"] =~ "^/cgi-bin/(%s)$" {' % allowed,
            '    cgi.assign = ("" => "")',
            "  } else {",
            '    url.access-deny = ("")',
            "  }",
            "}",
        ]
        if env:
            lines.append("setenv.add-environment = (%s)" % env)
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def start(self, timeout=10.0, port=None):
        last_error = None
        for _ in range(1 if port else 5):  # a picked port may be taken meanwhile
            self.port = port or free_port()
            self.write_config()
            self.proc = subprocess.Popen(
                [LIGHTTPD, "-D", "-f", self.conf],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE)
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                if self.proc.poll() is not None:
                    break
                try:
                    with socket.create_connection(("127.0.0.1", self.port), 0.2):
                        return self
                except OSError:
                    time.sleep(0.02)
            last_error = self._stop_and_collect()
        raise RuntimeError("lighttpd did not start: %s" % last_error)

    def _stop_and_collect(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            _, err = self.proc.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, err = self.proc.communicate()
        log = ""
        if os.path.exists(self.error_log):
            with open(self.error_log, errors="replace") as f:
                log = f.read()[-2000:]
        self.proc = None
        return (err or b"").decode(errors="replace") + log

    def stop(self):
        if self.proc is not None:
            self._stop_and_collect()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class Site:
    """A temporary web site with a program installed as CGI under /cgi-bin/."""

    def __init__(self, program, environment=None, root=None, keep=False,
                 extra_programs=()):
        self.root = root or tempfile.mkdtemp(prefix="torvex-site-")
        self.keep = keep
        self.docroot = os.path.join(self.root, "docroot")
        self.cgi_dir = os.path.join(self.root, "cgi-bin")
        os.makedirs(self.docroot, exist_ok=True)
        os.makedirs(self.cgi_dir, exist_ok=True)
        names = []
        for prog in (program, *extra_programs):
            if prog:
                name = os.path.basename(prog)
                # A copy, not a link: the program finds its files beside its own file.
                shutil.copy2(prog, os.path.join(self.cgi_dir, name))
                names.append(name)
        self.server = Lighttpd(self.root, self.docroot, self.cgi_dir,
                               programs=names, environment=environment)

    @property
    def base_url(self):
        return self.server.base_url

    def url(self, path):
        return self.server.url(path)

    def start(self):
        self.server.start()
        return self

    def stop(self):
        self.server.stop()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
