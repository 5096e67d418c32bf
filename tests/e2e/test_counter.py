"""Message numbering, the counter in TORVEX.INI, and requests at the same time."""

import os
import re
import subprocess
import threading
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import (DEFAULT_BOTTOM, DEFAULT_TOP, THANK_YOU, TorvexCase, body_lines,
                     config_files, form_body)


class Counter(TorvexCase):

    def ini_path(self):
        return os.path.join(self.cgi_dir, config_files.INI)

    def test_options_number_the_subject_and_add_the_date_line(self):
        rows = [  # Options, subject expected, date line expected
            ("nj", "Order #7", False),
            ("nn", "Order", False),
            ("jj", "Order #7", True),
            ("", "Order #7", True),      # empty counts as both on
            ("J", "Order", False),       # only a small j is on
            ("jn", "Order", True),
        ]
        for options, subject, date_line in rows:
            with self.subTest(options=options):
                self.sink.clear()
                self.configure(self.ini(Counter=6, Subject="Order", Options=options))
                self.assertEqual(self.post([("name", "Ann")]).body, THANK_YOU)
                m = self.one_mail()
                self.assertEqual(m.raw_header("Subject").strip(), subject)
                lines = body_lines(m)
                self.assertEqual(len(lines), 5 + date_line, lines)
                self.assertEqual(lines[:5], DEFAULT_TOP + ["name:Ann"] + DEFAULT_BOTTOM)
                self.assertEqual(self.stored_ini()["Counter"], 7)

    def test_form_subject_is_numbered_and_cut_at_the_line_break(self):
        self.configure(self.ini(Counter=41, Subject="Order", Options="nj"))
        self.post([("mailsubject", "Question\r\nBcc: evil@attacker.test")])
        m = self.one_mail()
        self.assertEqual(m.raw_header("Subject").strip(), "Question #42")
        self.assertIsNone(m.raw_header("Bcc"))
        self.assertEqual(m.rcpt_tos, ["orders@shop.example"])

    def test_write_back_changes_only_the_counter(self):
        # Form overrides stay in memory; Reserved, FormatMark and padding are kept.
        rec = config_files.build_record(
            Counter=41, FromAddress="webform@shop.example", ToAddress="orders@shop.example",
            Subject="Order", MailHost="127.0.0.1", MailPort=str(self.sink.port),
            Options="nn", Reserved="kept", FormatMark="v1", padding=b"xyz")
        self.configure(rec)
        self.post([("name", "Ann"), ("mailsubject", "Changed"), ("mailfrom", "x@example.net")])
        self.one_mail()
        with open(self.ini_path(), "rb") as f:
            after = f.read()
        want = bytearray(rec)
        want[0:4] = (42).to_bytes(4, "little")
        self.assertEqual(after, bytes(want))

    def test_several_records_leave_the_last_one(self):
        first = config_files.build_record(**self.ini(Counter=3, Subject="First"))
        last = config_files.build_record(**self.ini(Counter=8, Subject="Last", Options="nj"))
        self.configure(first + last)
        self.post([("name", "Ann")])
        self.assertEqual(self.one_mail().raw_header("Subject").strip(), "Last #9")
        with open(self.ini_path(), "rb") as f:
            after = f.read()
        self.assertEqual(after, (9).to_bytes(4, "little") + last[4:])

    def test_forty_requests_at_once(self):
        n = 40
        self.configure(self.ini(Counter=100, Subject="Order", Options="nj"))
        data = form_body([("name", "Ann"), ("msg", "Hi")])
        url = self.site.url("/cgi-bin/torvex")
        cmd = ["curl", "-s", "--max-time", "120", "-H", "Expect:", "--data-binary", "@-", url]
        start = threading.Barrier(n)

        def one(_):
            start.wait()
            res = subprocess.run(cmd, input=data, capture_output=True, timeout=150)
            return res.stdout.decode("utf-8", "replace")

        with ThreadPoolExecutor(max_workers=n) as pool:
            pages = list(pool.map(one, range(n)))
        self.assertEqual(pages, [THANK_YOU] * n, "every request gets its mail sent")
        msgs = self.sink.wait_for(n, timeout=30)
        numbers = []
        for m in msgs:
            match = re.fullmatch(r"Order #(\d+)", m.raw_header("Subject").strip())
            self.assertIsNotNone(match, m.raw_header("Subject"))
            numbers.append(int(match.group(1)))
        self.assertEqual(sorted(numbers), list(range(101, 101 + n)),
                         "each message has its own number")
        self.assertEqual(self.stored_ini()["Counter"], 100 + n)


if __name__ == "__main__":
    unittest.main()
