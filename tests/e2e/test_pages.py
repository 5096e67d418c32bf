"""Each answer page through lighttpd, and the response on the wire."""

import os
import re
import subprocess
import unittest

from harness import (FROM, THANK_YOU, TO, TorvexCase,
                     config_files, curl, failure_page, form_body, free_port_closed,
                     not_allowed_page, redirect_page)

ANSWER = ('<html><body bgcolor="#FFFFFF"><p>Dear #name#, thank you.</p>'
          '<p>From %REMOTE_ADDR% on %DATE%. 50% off, a # b</p></body></html>')


class Pages(TorvexCase):

    def test_thank_you(self):
        self.configure()
        r = self.post([("name", "Ann"), ("msg", "Hi")])
        self.assertPage(r, THANK_YOU)
        m = self.one_mail()
        self.assertEqual(m.mail_from, FROM)
        self.assertEqual(m.rcpt_tos, [TO])

    def test_answer_file_through_filter(self):
        self.put_file("answer.html", ANSWER)
        self.configure(self.ini(AnswerFile="answer.html"))
        r = self.post([("name", "Ann")])
        self.assertEqual(r.status, 200)
        m = re.fullmatch(r'<html><body bgcolor="#FFFFFF"><p>Dear Ann, thank you\.</p>'
                         r'<p>From 127\.0\.0\.1 on (.*)\. 50% off, a # b</p></body></html>',
                         r.body)
        self.assertIsNotNone(m, "answer page not filtered as expected: %r" % r.body)
        self.assertRegex(m.group(1), r"\d", "%DATE% gave no date")
        self.one_mail()

    def test_answer_file_escapes_form_values(self):
        # A form field written into the answer page is outside input.
        self.put_file("answer.html", "<p>Dear #name#.</p>")
        self.configure(self.ini(AnswerFile="answer.html"))
        r = self.post([("name", "<script>alert(1)</script>")])
        self.assertNotIn("<script>", r.body)
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", r.body)

    def test_redirect_wins_over_answer_file(self):
        self.put_file("answer.html", ANSWER)
        for ini in (self.ini(), self.ini(AnswerFile="answer.html")):
            with self.subTest(answer_file=ini.get("AnswerFile")):
                self.sink.clear()
                self.configure(ini)
                r = self.post([("name", "Ann"),
                               ("htmlurl", "http://shop.example/thanks?a=1&b=2")])
                self.assertPage(r, redirect_page("http://shop.example/thanks?a=1&amp;b=2"))
                self.one_mail()

    def test_not_allowed(self):
        allowed = ["shop@example.com", "Sales Team <sales@example.com>", "a&b@example.com"]
        self.configure(self.ini(Counter=10), allowed=allowed)
        r = self.post([("name", "Ann"), ("mailto", "evil@attacker.test")])
        # The page names the configured recipient, and every allowed line escaped.
        self.assertPage(r, not_allowed_page(TO, allowed))
        self.no_mail()
        self.assertEqual(self.stored_ini()["Counter"], 11, "counter advances anyway")

    def test_failure_page_carries_the_server_reply(self):
        self.configure()
        self.sink.reject_rcpt = "550 <orders@shop.example> mailbox unavailable"
        r = self.post([("name", "Ann")])
        self.assertPage(r, failure_page(
            "550 &lt;orders@shop.example&gt; mailbox unavailable\r\n"))
        self.no_mail()

    def test_failure_page_connection_refused(self):
        self.configure(self.ini(MailPort=str(free_port_closed())))
        r = self.post([("name", "Ann")])
        self.assertPage(r, failure_page("Connection refused"))

    def test_erroroff(self):
        self.put_file("answer.html", "<p>Thanks, #name#.</p>")
        rows = [  # answer file configured, expected body
            ("answer.html", "<p>Thanks, Ann.</p>"),
            ("", ""),
        ]
        for answer, expected in rows:
            with self.subTest(answer_file=answer):
                self.configure(self.ini(AnswerFile=answer))
                self.sink.reject_rcpt = "550 no such user"
                r = self.post([("name", "Ann"), ("Erroroff", "1")])
                self.assertPage(r, expected)
                self.assertTrue(r.headers.get("content-type", "").startswith("text/html"))

    def test_no_ini_does_nothing(self):
        self.configure(ini=None, allowed=["shop@example.com"])
        r = self.post([("name", "Ann")])
        self.assertPage(r, "")
        self.assertTrue(r.headers.get("content-type", "").startswith("text/html"))
        self.no_mail()
        self.assertFalse(os.path.exists(os.path.join(self.cgi_dir, config_files.INI)))

    def test_empty_ini(self):
        allowed = ["shop@example.com"]
        self.configure(ini=b"", allowed=allowed)
        r = self.post([("name", "Ann")])
        self.assertPage(r, not_allowed_page("", allowed))
        self.no_mail()
        path = os.path.join(self.cgi_dir, config_files.INI)
        self.assertEqual(os.path.getsize(path), config_files.RECORD_SIZE)
        rec = self.stored_ini()
        self.assertEqual(rec["Counter"], 0)
        self.assertEqual(rec["ToAddress"], b"")


    def test_files_are_found_beside_the_program_not_in_the_current_directory(self):
        # Run the installed copy directly, from a directory holding other files.
        self.configure(self.ini(Subject="Beside the program"))
        elsewhere = os.path.join(os.path.dirname(self.cgi_dir), "elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        config_files.write_config(elsewhere, ini=self.ini(Subject="Current directory",
                                                          MailPort="1"))
        data = form_body([("name", "Ann")])
        env = {"PATH": "/usr/bin:/bin", "GATEWAY_INTERFACE": "CGI/1.1",
               "SERVER_SOFTWARE": "lighttpd/1.4", "SERVER_PROTOCOL": "HTTP/1.1",
               "REQUEST_METHOD": "POST", "SCRIPT_NAME": "/cgi-bin/torvex",
               "REMOTE_ADDR": "127.0.0.1", "CONTENT_TYPE": "application/x-www-form-urlencoded",
               "CONTENT_LENGTH": str(len(data))}
        res = subprocess.run([os.path.join(self.cgi_dir, "torvex")], input=data, env=env,
                             cwd=elsewhere, capture_output=True, timeout=60)
        self.assertIn(THANK_YOU.encode(), res.stdout)
        self.assertEqual(self.one_mail().raw_header("Subject").strip(), "Beside the program")


HEADER_LINE = re.compile(r"[!#$%&'*+.^_`|~0-9A-Za-z-]+:[ \t]*[\x20-\x7e\t]*")


class WireFormat(TorvexCase):
    """What reaches the browser through lighttpd is a valid HTTP response."""

    def check_response(self, r):
        self.assertEqual(r.status_line, "HTTP/1.1 200 OK")
        for line in r.header_lines:
            self.assertRegex(line, HEADER_LINE)
        types = [l for l in r.header_lines if l.lower().startswith("content-type:")]
        self.assertEqual(len(types), 1, r.header_lines)
        self.assertTrue(r.headers["content-type"].startswith("text/html"))
        if "content-length" in r.headers:
            self.assertEqual(int(r.headers["content-length"]), len(r.body_bytes))
        self.assertNotIn(b"HTTP/1.", r.body_bytes, "a status line leaked into the body")

    def test_pages_are_valid_responses(self):
        cases = [
            ("thank you", self.ini(), [("name", "Ann")]),
            ("redirect", self.ini(), [("htmlurl", "https://shop.example/")]),
            ("not allowed", self.ini(), [("mailto", "evil@attacker.test")]),
            ("failure", self.ini(MailPort=str(free_port_closed())), [("name", "Ann")]),
            ("no configuration", None, [("name", "Ann")]),
        ]
        for label, ini, fields in cases:
            with self.subTest(label):
                self.configure(ini)
                raw = curl(self.site.url("/cgi-bin/torvex"), data=form_body(fields))
                self.check_response(raw)

    def test_answer_file_not_starting_with_a_tag(self):
        # The header goes out before the answer file whatever the file begins
        # with: a byte-order mark or plain text must not push it into the page.
        rows = [b"\xef\xbb\xbf<html><p>Hi #name#</p></html>", b"Dear #name#, thanks."]
        for text in rows:
            with self.subTest(text=text):
                self.put_file("answer.html", text)
                self.configure(self.ini(AnswerFile="answer.html"))
                r = curl(self.site.url("/cgi-bin/torvex"), data=form_body([("name", "Ann")]))
                self.check_response(r)
                self.assertEqual(r.body_bytes, text.replace(b"#name#", b"Ann"))

    def test_get_request(self):
        self.configure()
        r = curl(self.site.url("/cgi-bin/torvex?name=Ann&msg=Hi"))
        self.check_response(r)
        self.assertEqual(r.body, THANK_YOU)
        self.one_mail()


if __name__ == "__main__":
    unittest.main()
