"""Hostile forms: what a posted form may and may not choose."""

import glob
import os
import shutil
import tempfile
import unittest

from harness import (FAILURE_HEAD, FAILURE_TAIL, THANK_YOU, TO, TorvexCase,
                     not_allowed_page, redirect_page)
from support.smtp_sink import SmtpSink

ALLOWED = ["shop@example.com", "Sales Team <sales@example.com>", "  Info@Example.com  "]


class Recipients(TorvexCase):
    """A form's mailto and mailcc must each equal an allowed line's address."""

    def check(self, fields, want_rcpts, allowed=ALLOWED):
        self.sink.clear()
        self.configure(self.ini(Counter=5), allowed=allowed)
        r = self.post([("name", "Ann")] + fields)
        if want_rcpts is None:
            self.assertEqual(r.body, not_allowed_page(TO, allowed or []))
            self.assertEqual(self.sink.messages(), [], "nothing may be sent")
        else:
            self.assertEqual(r.body, THANK_YOU)
            m = self.one_mail()
            self.assertEqual([a.lower() for a in m.rcpt_tos], want_rcpts)
        self.assertEqual(self.stored_ini()["Counter"], 6)

    def test_mailto(self):
        rows = [  # mailto, expected RCPT TO list (None: not allowed)
            ("shop@example.com", ["shop@example.com"]),
            ("SHOP@Example.COM", ["shop@example.com"]),
            ("  sales@example.com ", ["sales@example.com"]),
            ("info@example.com", ["info@example.com"]),
            ("shop@example.com, sales@example.com", ["shop@example.com", "sales@example.com"]),
            ("shop@example.com;info@example.com", ["shop@example.com", "info@example.com"]),
            ("shop@example.com\r\nRCPT TO:<evil@attacker.test>", ["shop@example.com"]),
            ("example.com", None),                 # a part of a line is not enough
            ("shop@example", None),
            ("hop@example.com", None),
            ("Sales Team", None),
            ("evil@attacker.test", None),
            ("shop@example.com, evil@attacker.test", None),
            ("shop@example.com.attacker.test", None),
        ]
        for mailto, want in rows:
            with self.subTest(mailto=mailto):
                self.check([("mailto", mailto)], want)

    def test_mailto_without_allowed_lines(self):
        for allowed in (None, []):
            with self.subTest(allowed=allowed):
                self.check([("mailto", "shop@example.com")], None, allowed=allowed)
                self.check([], [TO], allowed=allowed)   # the configured recipient

    def test_mailcc(self):
        rows = [
            ("info@example.com", [TO, "info@example.com"]),
            ("INFO@example.com, sales@example.com",
             [TO, "info@example.com", "sales@example.com"]),
            ("evil@attacker.test", None),
            ("info@example.com, evil@attacker.test", None),
            ("example.com", None),
        ]
        for mailcc, want in rows:
            with self.subTest(mailcc=mailcc):
                self.check([("mailcc", mailcc)], want)

    def test_allowed_mailcc_reaches_the_header(self):
        self.configure(self.ini(), allowed=ALLOWED)
        self.post([("mailto", "shop@example.com"), ("mailcc", "info@example.com")])
        m = self.one_mail()
        self.assertIn("shop@example.com", m.raw_header("To"))
        self.assertIn("info@example.com", m.raw_header("CC"))

    def test_configured_cc_needs_no_allowed_line(self):
        self.configure(self.ini(CcAddress="copy@shop.example"))
        self.post([("name", "Ann")])
        self.assertEqual(self.one_mail().rcpt_tos, [TO, "copy@shop.example"])


class HeaderInjection(TorvexCase):
    """Line breaks in form values never add header lines or recipients."""

    def test_line_breaks_are_cut(self):
        self.configure(allowed=ALLOWED)
        self.post([("mailsubject", "Hello\r\nBcc: evil@attacker.test"),
                   ("mailfrom", "visitor@example.net\nX-Evil: 1"),
                   ("mailto", "shop@example.com\rCC: evil@attacker.test")])
        m = self.one_mail()
        self.assertEqual(m.raw_header("Subject").strip(), "Hello")
        self.assertEqual(m.mail_from, "visitor@example.net")
        self.assertEqual(m.rcpt_tos, ["shop@example.com"])
        for name in ("Bcc", "X-Evil", "CC"):
            self.assertIsNone(m.raw_header(name), name)


class FormMailHostIgnored(TorvexCase):
    """Without TORVEX_FORM_MAILHOST=1 the form cannot choose the mail server."""

    form_mail_host_on = False

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.other_dir = tempfile.mkdtemp(prefix="torvex-other-sink-")
        cls.other = SmtpSink(cls.other_dir).start()

    @classmethod
    def tearDownClass(cls):
        cls.other.stop()
        shutil.rmtree(cls.other_dir, ignore_errors=True)
        super().tearDownClass()

    def test_mailhost_and_mailport(self):
        self.other.clear()
        self.configure()
        r = self.post([("name", "Ann"), ("mailhost", "127.0.0.1"),
                       ("mailport", str(self.other.port))])
        self.assertEqual(r.body, THANK_YOU)
        chosen, configured = (self.other, self.sink) if self.form_mail_host_on \
            else (self.sink, self.other)
        self.assertEqual(len(chosen.wait_for(1)), 1)
        self.assertEqual(configured.messages(), [])
        if not self.form_mail_host_on:
            logs = ""
            for p in glob.glob(os.path.join(self.cgi_dir, "**", "*.[Ll]og"), recursive=True):
                with open(p, errors="replace") as f:
                    logs += f.read()
            self.assertRegex(logs.lower(), "mailhost|mailport", "the refusal is logged")

    def test_unknown_form_host(self):
        self.configure()
        r = self.post([("name", "Ann"), ("mailhost", "no-such-host.invalid"),
                       ("mailport", "1")])
        self.assertEqual(r.body, THANK_YOU)
        self.one_mail()


class FormMailHostAllowed(FormMailHostIgnored):
    environment = {"TORVEX_FORM_MAILHOST": "1"}
    form_mail_host_on = True
    test_unknown_form_host = None   # would only exercise the resolver


class AnswerFileChoice(TorvexCase):
    """A form's htmlfile: only a relative path below the mailer's directory."""

    def setUp(self):
        super().setUp()
        self.put_file("answer.html", "<p>CONFIGURED</p>")
        self.put_file("other.html", "<p>OTHER #name#</p>")
        self.put_file("sub/page.html", "<p>SUB</p>")
        self.outside = os.path.join(os.path.dirname(self.cgi_dir), "outside.html")
        with open(self.outside, "w") as f:
            f.write("<p>OUTSIDE</p>")

    def test_htmlfile(self):
        rows = [  # configured AnswerFile, form htmlfile, expected page
            ("answer.html", "other.html", "<p>OTHER Ann</p>"),
            ("answer.html", "sub/page.html", "<p>SUB</p>"),
            ("answer.html", "../outside.html", "<p>CONFIGURED</p>"),
            ("answer.html", "sub/../../outside.html", "<p>CONFIGURED</p>"),
            ("answer.html", "sub/../other.html", "<p>CONFIGURED</p>"),
            ("answer.html", "..", "<p>CONFIGURED</p>"),
            ("answer.html", self.outside, "<p>CONFIGURED</p>"),
            ("answer.html", "/etc/hostname", "<p>CONFIGURED</p>"),
            ("", "../outside.html", THANK_YOU),
            ("", "other.html", "<p>OTHER Ann</p>"),
            (self.outside, "", "<p>OUTSIDE</p>"),   # the site owner may name any file
        ]
        for configured, htmlfile, want in rows:
            with self.subTest(configured=configured, htmlfile=htmlfile):
                self.sink.clear()
                self.configure(self.ini(AnswerFile=configured))
                fields = [("name", "Ann")]
                if htmlfile:
                    fields.append(("htmlfile", htmlfile))
                self.assertPage(self.post(fields), want)
                self.one_mail()


class RedirectAddress(TorvexCase):
    """htmlurl: only http, https or a relative path, always escaped."""

    def test_htmlurl(self):
        rows = [  # htmlurl, expected page
            ("http://shop.example/thanks", redirect_page("http://shop.example/thanks")),
            ("https://shop.example/t?a=1&b=2", redirect_page("https://shop.example/t?a=1&amp;b=2")),
            ("thanks.html", redirect_page("thanks.html")),
            ("javascript:alert(1)", THANK_YOU),
            ("JavaScript:alert(1)", THANK_YOU),
            (" javascript:alert(1)", THANK_YOU),
            ("java\tscript:alert(1)", THANK_YOU),
            ("data:text/html,<script>alert(1)</script>", THANK_YOU),
            ("vbscript:msgbox(1)", THANK_YOU),
            ("ftp://shop.example/", THANK_YOU),
        ]
        self.configure()
        for url, want in rows:
            with self.subTest(htmlurl=url):
                self.sink.clear()
                self.assertPage(self.post([("name", "Ann"), ("htmlurl", url)]), want)
                self.one_mail()

    def test_htmlurl_cannot_break_out_of_the_attribute(self):
        self.configure()
        r = self.post([("htmlurl", 'http://shop.example/"><script>alert(1)</script>')])
        self.assertNotIn("<script>", r.body)
        self.assertNotIn('/">', r.body)
        if r.body != THANK_YOU:  # refused as an address, or written escaped
            self.assertTrue(r.body.startswith('<html><head><meta http-equiv="REFRESH" '
                                              'content="0;URL=http://shop.example/'), r.body)
            self.assertIn("&lt;script&gt;", r.body)


class EscapedPages(TorvexCase):

    def test_failure_text_is_escaped(self):
        self.configure()
        self.sink.reject_rcpt = "550 <script>alert(1)</script> & more"
        r = self.post([("name", "Ann")])
        self.assertEqual(r.body, FAILURE_HEAD + "550 &lt;script&gt;alert(1)&lt;/script&gt; "
                         "&amp; more\r\n" + FAILURE_TAIL)


if __name__ == "__main__":
    unittest.main()
