#!/usr/bin/python3
"""Writes the sample configuration: TORVEX.INI, .ALL, .TOP and .BOT.

    /usr/bin/python3 examples/config/write_config.py DIR --mail-host 127.0.0.1 --mail-port 2525

DIR is the directory of the torvex program (it reads its files beside itself).
The answer page answer.html is expected in the same directory.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from support import config_files  # noqa: E402

SAMPLE = dict(
    Counter=1,
    AnswerFile="answer.html",
    FromAddress="Web form <webform@example.com>",
    ToAddress="sales@example.com",
    CcAddress="",
    AttachmentFile="",
    Subject="Sample form",
    Options="jj",          # date line on, numbered subject on
    Reserved="",
    FormatMark="v1",
)
ALLOWED = ["sales@example.com", "Support <support@example.com>"]
TOP = ["A visitor filled in the sample form:", "------------------------------------"]
BOTTOM = ["------------------------------------", "Sent by Torvex"]


def write(directory, mail_host, mail_port):
    config_files.write_config(
        directory, ini=dict(SAMPLE, MailHost=mail_host, MailPort=str(mail_port)),
        allowed=ALLOWED, top=TOP, bottom=BOTTOM)


def main():
    ap = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    ap.add_argument("directory")
    ap.add_argument("--mail-host", default="127.0.0.1")
    ap.add_argument("--mail-port", default="25")
    args = ap.parse_args()
    write(args.directory, args.mail_host, args.mail_port)


if __name__ == "__main__":
    main()
