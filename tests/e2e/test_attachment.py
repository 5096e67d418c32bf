"""The configured attachment file; a form's mailat chooses nothing."""

import os
import unittest

from harness import (DEFAULT_BOTTOM, DEFAULT_TOP, FAILURE_HEAD, FAILURE_TAIL, THANK_YOU,
                     TorvexCase, body_lines)

PAYLOAD = bytes(range(256)) * 3 + b"end"


class Attachment(TorvexCase):

    def setUp(self):
        super().setUp()
        self.attachment = self.put_file("files/report.bin", PAYLOAD)

    def attachments(self, m):
        return [p for p in m.message.walk() if p.get_filename()]

    def test_configured_file_is_attached(self):
        self.configure(self.ini(AttachmentFile=self.attachment))
        self.assertEqual(self.post([("name", "Ann")]).body, THANK_YOU)
        m = self.one_mail()
        self.assertTrue(m.message.is_multipart())
        self.assertEqual(m.message.get_content_type(), "multipart/mixed")
        parts = self.attachments(m)
        self.assertEqual(len(parts), 1)
        self.assertEqual(parts[0].get_filename(), "report.bin")
        self.assertEqual(parts[0].get_payload(decode=True), PAYLOAD)
        self.assertEqual(body_lines(m), DEFAULT_TOP + ["name:Ann"] + DEFAULT_BOTTOM)

    def test_form_mailat_chooses_no_file(self):
        secret = self.put_file("files/secret.txt", "not for mail")
        rows = [  # configured attachment, expected attached file names
            ("", []),
            (self.attachment, ["report.bin"]),
        ]
        for configured, want in rows:
            with self.subTest(configured=configured):
                self.sink.clear()
                self.configure(self.ini(AttachmentFile=configured))
                self.post([("name", "Ann"), ("mailat", secret), ("MAILAT", secret)])
                m = self.one_mail()
                self.assertEqual([p.get_filename() for p in self.attachments(m)], want)
                self.assertNotIn(b"not for mail", m.raw)

    def test_unreadable_file_gives_the_failure_page(self):
        for path in (os.path.join(self.cgi_dir, "files", "missing.bin"),
                     os.path.join(self.cgi_dir, "files")):       # a directory
            with self.subTest(path=path):
                self.sink.clear()
                self.configure(self.ini(AttachmentFile=path))
                r = self.post([("name", "Ann")])
                self.assertEqual(r.status, 200)
                self.assertTrue(r.body.startswith(FAILURE_HEAD) and r.body.endswith(FAILURE_TAIL),
                                r.body)
                message = r.body[len(FAILURE_HEAD):-len(FAILURE_TAIL)]
                self.assertIn(os.path.basename(path), message, "the message names the file")
                self.assertEqual(self.sink.messages(), [], "no partial mail is delivered")


if __name__ == "__main__":
    unittest.main()
