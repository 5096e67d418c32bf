"""The sample form in a real browser: headless chromium driven by playwright-core."""

import json
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))  # tests/e2e, for the harness

from harness import TorvexCase, body_lines  # noqa: E402

REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
EXAMPLES = os.path.join(REPO, "examples")
CHROMIUM = "/usr/bin/chromium"

VALUES = {
    "name": "Zoë Weiß",
    "email": "zoe@example.net",
    "message": "Grüße aus Köln!\nZweite Zeile: 3 € — fertig.",
    "colours": ["red", "blue"],
}


def ensure_node_modules():
    if os.path.isdir(os.path.join(HERE, "node_modules", "playwright-core")):
        return
    env = dict(os.environ, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD="1")
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, env=env,
                   check=True, timeout=600, stdin=subprocess.DEVNULL)


@unittest.skipUnless(shutil.which("node") and shutil.which("npm"),
                     "node and npm are needed to drive the browser")
@unittest.skipUnless(os.access(CHROMIUM, os.X_OK), "Debian's chromium is not installed")
class SampleFormInBrowser(TorvexCase):

    def test_submit_sample_form(self):
        ensure_node_modules()
        shutil.copy(os.path.join(EXAMPLES, "form.html"), self.site.docroot)
        shutil.copy(os.path.join(EXAMPLES, "answer.html"), self.cgi_dir)
        subprocess.run(["/usr/bin/python3", os.path.join(EXAMPLES, "config", "write_config.py"),
                        self.cgi_dir, "--mail-host", "127.0.0.1",
                        "--mail-port", str(self.sink.port)], check=True)

        res = subprocess.run(["node", os.path.join(HERE, "submit_form.mjs"),
                              self.site.url("/form.html"), json.dumps(VALUES)],
                             cwd=HERE, capture_output=True, text=True, timeout=180)
        self.assertEqual(res.returncode, 0, res.stderr)
        page = json.loads(res.stdout.strip().splitlines()[-1])

        self.assertTrue(page["url"].endswith("/cgi-bin/torvex"), page)
        self.assertEqual(page["title"], "Thank you")
        self.assertEqual(page["thanks"], "Thank you, Zoë Weiß.")
        self.assertEqual(page["email"], "zoe@example.net")

        m = self.one_mail()
        self.assertEqual(m.rcpt_tos, ["sales@example.com"])
        self.assertEqual(m.raw_header("Subject").strip(), "Sample form #2")
        lines = body_lines(m)
        fields = lines[2:lines.index("------------------------------------", 2)]
        self.assertEqual(fields, [
            "name:Zoë Weiß",
            "email:zoe@example.net",
            "colour:red", "blue",
            "message:Grüße aus Köln!", "Zweite Zeile: 3 € — fertig.",
        ])
        self.assertEqual(lines[:2], ["A visitor filled in the sample form:",
                                     "------------------------------------"])
        self.assertEqual(lines[-3:-1], ["------------------------------------", "Sent by Torvex"])
        self.assertRegex(lines[-1], r"\d")   # the date line


if __name__ == "__main__":
    unittest.main()
