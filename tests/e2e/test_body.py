"""The mail body: frame lines, one line per field, CHAR, VARNAMES, repeats."""

import email.header
import subprocess
import unittest

from harness import DEFAULT_BOTTOM, DEFAULT_TOP, THANK_YOU, TorvexCase, body_lines, curl, failure_page


class Body(TorvexCase):

    def mail_for(self, fields, **configure):
        self.sink.clear()
        self.configure(**configure)
        r = self.post(fields)
        self.assertEqual(r.body, THANK_YOU)
        return self.one_mail()

    def lines_for(self, fields, **configure):
        return body_lines(self.mail_for(fields, **configure))

    def test_default_frame(self):
        self.assertEqual(self.lines_for([("name", "Ann"), ("msg", "Hi")]),
                         DEFAULT_TOP + ["name:Ann", "msg:Hi"] + DEFAULT_BOTTOM)

    def test_top_and_bottom_files(self):
        rows = [  # top file, bottom file, expected frame
            (["Order form", "=========="], ["-- end --"],
             ["Order form", "=========="], ["-- end --"]),
            ([], [], [], []),                       # empty files hold no lines
            (["only top"], None, ["only top"], DEFAULT_BOTTOM),
        ]
        for top, bottom, want_top, want_bottom in rows:
            with self.subTest(top=top, bottom=bottom):
                got = self.lines_for([("name", "Ann")], top=top, bottom=bottom)
                self.assertEqual(got, want_top + ["name:Ann"] + want_bottom)

    def test_date_line(self):
        got = self.lines_for([("name", "Ann")], ini=self.ini(Options="jn"))
        self.assertEqual(got[:-1], DEFAULT_TOP + ["name:Ann"] + DEFAULT_BOTTOM)
        self.assertRegex(got[-1], r"\d.*\d{1,2}:\d{2}")

    def test_char_separator(self):
        rows = [  # CHAR field (None: absent), expected field line
            (None, "name:Ann"),
            (" = ", "name = Ann"),
            ("", "nameAnn"),
            ("=>", "name=>Ann"),
        ]
        for char, want in rows:
            with self.subTest(char=char):
                fields = [("name", "Ann")]
                if char is not None:
                    fields.append(("CHAR", char))
                self.assertEqual(self.lines_for(fields), DEFAULT_TOP + [want] + DEFAULT_BOTTOM)

    def test_varnames(self):
        fields = [("name", "Ann"), ("note", ""), ("msg", "Hi")]
        rows = [  # VARNAMES value, expected field lines
            ("NO", ["Ann", "", "Hi"]),             # values alone, empty ones too
            ("no", ["name:Ann", "msg:Hi"]),        # only exactly NO counts
            ("", ["name:Ann", "msg:Hi"]),
        ]
        for value, want in rows:
            with self.subTest(varnames=value):
                got = self.lines_for(fields + [("VARNAMES", value)])
                self.assertEqual(got, DEFAULT_TOP + want + DEFAULT_BOTTOM)

    def test_check_box_group_and_repeated_field(self):
        rows = [
            ([("colour", "red"), ("colour", "green"), ("colour", "blue")],
             ["colour:red", "green", "blue"]),
            # The name coming back after another field gives its whole line again.
            ([("colour", "red"), ("size", "L"), ("colour", "blue")],
             ["colour:red", "blue", "size:L", "colour:red", "blue"]),
        ]
        for fields, want in rows:
            with self.subTest(fields=fields):
                self.assertEqual(self.lines_for(fields), DEFAULT_TOP + want + DEFAULT_BOTTOM)

    def test_reserved_names_in_capitals_are_left_out(self):
        m = self.mail_for([("name", "Ann"), ("MAILSUBJECT", "Capital subject"),
                           ("MAILFROM", "visitor@example.net"), ("CHAR", "="),
                           ("VARNAMES", "yes"), ("MAILPORT", ""), ("HTMLFILE", ""),
                           ("Erroroff", "1")])
        self.assertEqual(m.raw_header("Subject").strip(), "Capital subject")
        self.assertEqual(m.mail_from, "visitor@example.net")
        self.assertEqual(body_lines(m), DEFAULT_TOP + ["name=Ann", "Erroroff=1"] + DEFAULT_BOTTOM)

    def test_reserved_names_in_lower_case_control_and_appear(self):
        m = self.mail_for([("name", "Ann"), ("mailsubject", "Small subject"),
                           ("mailfrom", "visitor@example.net")])
        self.assertEqual(m.raw_header("Subject").strip(), "Small subject")
        self.assertEqual(m.mail_from, "visitor@example.net")
        self.assertEqual(body_lines(m), DEFAULT_TOP + [
            "name:Ann", "mailsubject:Small subject", "mailfrom:visitor@example.net"]
            + DEFAULT_BOTTOM)

    def test_multipart_form(self):
        self.configure()
        res = subprocess.run(["curl", "-s", "--max-time", "60", "-F", "name=Ann",
                              "-F", "colour=red", "-F", "colour=blue", "-F", "MAILSUBJECT=Multi",
                              self.site.url("/cgi-bin/torvex")],
                             capture_output=True, timeout=70)
        self.assertEqual(res.stdout.decode(), THANK_YOU)
        m = self.one_mail()
        self.assertEqual(m.raw_header("Subject").strip(), "Multi")
        self.assertEqual(body_lines(m), DEFAULT_TOP + ["name:Ann", "colour:red", "blue"]
                         + DEFAULT_BOTTOM)

    def test_form_over_the_read_limit_is_not_lost(self):
        # The engine leaves a body over its read limit (10000 bytes) unread; the
        # mailer then sends nothing and says so, instead of mailing an empty form.
        self.configure()
        r = self.post([("name", "Ann"), ("msg", "x" * 12000)])
        self.assertEqual(r.body, failure_page("the form is larger than 10000 bytes"))
        self.no_mail()

    def test_lines_starting_with_a_dot_survive(self):
        # A line of a single dot would end the SMTP data early if not doubled.
        got = self.lines_for([("a", "."), ("b", ".hidden"), ("c", "end"), ("VARNAMES", "NO")])
        self.assertEqual(got, DEFAULT_TOP + [".", ".hidden", "end"] + DEFAULT_BOTTOM)

    def test_text_is_kept_intact(self):
        rows = [  # raw url-encoded form, expected line, charset of the text part
            (b"name=J%C3%B6rg+M%C3%BCller&Erroroff=", "name:Jörg Müller", "utf-8"),
            (b"name=J%F6rg", "name:Jörg", "iso-8859-1"),  # single-byte form text
            (b"msg=a%3Db+%25+100%25+%3D%3D", "msg:a=b % 100% ==", None),
            (b"long=" + b"x" * 300, "long:" + "x" * 300, None),
        ]
        for data, want, charset in rows:
            with self.subTest(data=data[:40]):
                self.sink.clear()
                self.configure()
                r = curl(self.site.url("/cgi-bin/torvex"), data=data)
                self.assertEqual(r.body, THANK_YOU)
                m = self.one_mail()
                self.assertEqual(body_lines(m), DEFAULT_TOP + [want] + DEFAULT_BOTTOM)
                ctype = m.raw_header("Content-Type")
                self.assertRegex(ctype, r"^text/plain; charset=")
                if charset:
                    self.assertEqual(m.message.get_content_charset(), charset)
                self.assertEqual(m.raw_header("Content-Transfer-Encoding").strip().lower(),
                                 "quoted-printable")
                # Quoted-printable lines stay short and 7-bit on the wire.
                body = m.raw.split(b"\r\n\r\n", 1)[1]
                self.assertTrue(all(len(l) <= 76 and max(l, default=0) < 128
                                    for l in body.split(b"\r\n")))

    def test_non_ascii_subject_arrives_intact(self):
        # The subject travels as encoded-words: 7-bit on the wire, the same text
        # once decoded, whether the form sends UTF-8 or single-byte text.
        rows = [(b"mailsubject=Gr%C3%BC%C3%9Fe+aus+K%C3%B6ln", "Grüße aus Köln #7"),
                (b"mailsubject=K%F6ln", "Köln #7")]
        for data, want in rows:
            with self.subTest(data=data):
                self.sink.clear()
                self.configure(self.ini(Counter=6, Subject="Order", Options="nj"))
                r = curl(self.site.url("/cgi-bin/torvex"), data=data)
                self.assertEqual(r.body, THANK_YOU)
                m = self.one_mail()
                header = m.raw.split(b"\r\n\r\n", 1)[0]
                self.assertTrue(max(header) < 128)
                subject = email.header.make_header(email.header.decode_header(m.message["Subject"]))
                self.assertEqual(str(subject).strip(), want)


if __name__ == "__main__":
    unittest.main()
