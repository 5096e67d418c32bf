"""Shared set-up of the end-to-end tests.

Each test class gets a local SMTP sink and a lighttpd site on 127.0.0.1 with
the torvex program (TORVEX_BIN) installed as /cgi-bin/torvex beside its four
configuration files. Requests are sent with curl, as a browser would.
"""

import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))  # tests/, for the support package

from support import config_files  # noqa: E402
from support.lighttpd import Site  # noqa: E402
from support.smtp_sink import SmtpSink  # noqa: E402

TORVEX_BIN = os.environ.get("TORVEX_BIN", "")
HAVE_TORVEX = bool(TORVEX_BIN) and os.access(TORVEX_BIN, os.X_OK)
SKIP_REASON = ("torvex is not built: set TORVEX_BIN to the torvex program "
               "(CTest does this once mailer/ defines the torvex target)")

FROM = "webform@shop.example"
TO = "orders@shop.example"

# The pages, as the mailer writes them.
THANK_YOU = ("<HTML><HEAD><TITLE>Message</TITLE></HEAD><BODY>"
             "<center>Thank you.<br>We received your message.</center>"
             "</BODY></HTML>")


def redirect_page(escaped_url):
    return ('<html><head>'
            '<meta http-equiv="REFRESH" content="0;URL=' + escaped_url + '">'
            '<title>Form</title></head><body bgcolor="#FFFFFF"><p>'
            '<font color="#FFFFFF">Torvex</font></p></body></html>')


def not_allowed_page(to_address, allowed_lines):
    return ("<HTML><HEAD><TITLE>Message from KELDRAN - TORVEX</TITLE></HEAD><BODY>"
            "<center>Destination EMail-Adress not allowed.<br>" + to_address +
            "<p><br>Allowed EMail-Adresses :<br>" +
            "".join(html.escape(line, quote=False) + "<br>" for line in allowed_lines) +
            "</center></BODY></HTML>")


FAILURE_HEAD = ("<HTML><HEAD><TITLE>Message from KELDRAN - TORVEX Error</TITLE>"
                "</HEAD><BODY>unable to deliver mail : ")
FAILURE_TAIL = "</BODY></HTML>"


def failure_page(escaped_message):
    return FAILURE_HEAD + escaped_message + FAILURE_TAIL


DEFAULT_TOP = ["<--- Top of form ", "---------------->"]
DEFAULT_BOTTOM = ["<--- Bottom of form ", "---------------->"]



class Response:
    def __init__(self, raw):
        self.raw = raw
        head, sep, self.body_bytes = raw.partition(b"\r\n\r\n")
        if not sep:
            raise AssertionError("no end of the header block in %r" % raw[:500])
        lines = head.split(b"\r\n")
        self.status_line = lines[0].decode("latin-1")
        self.status = int(self.status_line.split()[1])
        self.header_lines = [l.decode("latin-1") for l in lines[1:]]
        self.headers = {}
        for line in self.header_lines:
            k, _, v = line.partition(":")
            self.headers.setdefault(k.strip().lower(), v.strip())

    @property
    def body(self):
        return self.body_bytes.decode("utf-8", errors="replace")


def form_body(fields):
    """url-encodes a list of (name, value) pairs (or a dict)."""
    if isinstance(fields, dict):
        fields = list(fields.items())
    return urllib.parse.urlencode(fields, encoding="utf-8").encode("ascii")


def curl(url, data=None, content_type="application/x-www-form-urlencoded",
         method=None, timeout=60):
    cmd = ["curl", "-s", "-i", "--max-time", str(timeout), "-H", "Expect:"]
    if method:
        cmd += ["-X", method]
    if data is not None:
        cmd += ["-H", "Content-Type: " + content_type, "--data-binary", "@-"]
    cmd.append(url)
    res = subprocess.run(cmd, input=data if data is not None else b"",
                         capture_output=True, timeout=timeout + 10)
    if res.returncode != 0:
        raise AssertionError("curl %s failed (exit %d): %s"
                             % (url, res.returncode, res.stderr.decode(errors="replace")))
    return Response(res.stdout)


def body_lines(stored):
    """The decoded lines of the mail's text (the first text part of a multipart mail)."""
    msg = stored.message
    part = msg
    if msg.is_multipart():
        part = next(p for p in msg.walk() if p.get_content_type() == "text/plain")
    data = part.get_payload(decode=True)
    charset = part.get_content_charset() or "iso-8859-1"
    text = data.decode(charset)
    lines = re.split(r"\r\n|\n|\r", text)
    # The end of the text (and the empty line some senders put before the
    # end-of-data dot) leaves empty strings at the end.
    while lines and lines[-1] == "":
        lines.pop()
    return lines


@unittest.skipUnless(HAVE_TORVEX, SKIP_REASON)
class TorvexCase(unittest.TestCase):
    """A site with torvex as CGI program and a sink, shared by one class."""

    environment = None      # extra CGI environment set through lighttpd
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="torvex-e2e-")
        cls.sink = SmtpSink(os.path.join(cls.tmp, "mail")).start()
        cls.site = Site(TORVEX_BIN, environment=cls.environment,
                        root=os.path.join(cls.tmp, "site")).start()
        cls.cgi_dir = cls.site.cgi_dir

    @classmethod
    def tearDownClass(cls):
        cls.site.stop()
        cls.sink.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.sink.clear()
        self.sink.reject_rcpt = None
        self.sink.reject_only = None

    # -- configuration ---------------------------------------------------
    def ini(self, **fields):
        """A record that sends to the class's sink; keyword fields override."""
        rec = dict(Counter=1, FromAddress=FROM, ToAddress=TO, Subject="Web form",
                   MailHost="127.0.0.1", MailPort=str(self.sink.port), Options="nn",
                   FormatMark="v1")
        rec.update(fields)
        return rec

    def configure(self, ini="default", allowed=None, top=None, bottom=None):
        if ini == "default":
            ini = self.ini()
        config_files.write_config(self.cgi_dir, ini=ini, allowed=allowed,
                                  top=top, bottom=bottom)

    def stored_ini(self):
        return config_files.read_ini(os.path.join(self.cgi_dir, config_files.INI))

    def put_file(self, relpath, text):
        path = os.path.join(self.cgi_dir, relpath)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8") if isinstance(text, str) else text)
        return path

    # -- requests --------------------------------------------------------
    def post(self, fields, **kw):
        return curl(self.site.url("/cgi-bin/torvex"), data=form_body(fields), **kw)

    def one_mail(self):
        msgs = self.sink.wait_for(1)
        self.assertEqual(len(msgs), 1, "expected exactly one mail")
        return msgs[0]

    def no_mail(self):
        # The page is written after the send, so a mail would already be here.
        self.assertEqual(self.sink.messages(), [], "no mail should have been sent")

    def assertPage(self, response, expected):
        self.assertEqual(response.status, 200, response.raw[:300])
        self.assertEqual(response.body, expected)


def free_port_closed():
    """A port on 127.0.0.1 where nothing listens (connections are refused)."""
    from support.lighttpd import free_port
    return free_port()
