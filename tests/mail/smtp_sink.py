"""A local SMTP server (aiosmtpd) that keeps every message it receives.

Usage: /usr/bin/python3 smtp_sink.py DIRECTORY [--raw-only]

Listens on 127.0.0.1 at a port chosen by the system and prints "PORT <n>" on
standard output once it accepts connections. Message N is stored as:
  N.eml          the message as received (dot-stuffing undone)
  N.meta         "mail-from: ...", one "rcpt-to: ..." per recipient, one
                 "header: Name: value" per top-level header, one
                 "part: <i> <content-type> <charset> <filename>" per leaf part
  N.part<i>      the decoded bytes of leaf part i (text parts in their charset)
With --raw-only only N.eml is written (for benchmarks). Ends on SIGTERM.
"""
import asyncio
import email
import email.policy
import os
import signal
import sys

from aiosmtpd.smtp import SMTP


class StoreHandler:
    def __init__(self, directory, raw_only):
        self.directory = directory
        self.raw_only = raw_only
        self.count = 0

    def _write(self, name, data):
        path = os.path.join(self.directory, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.rename(path + ".tmp", path)

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        n = self.count
        raw = envelope.original_content or envelope.content
        if not self.raw_only:
            msg = email.message_from_bytes(raw, policy=email.policy.compat32)
            meta = ["mail-from: %s" % envelope.mail_from]
            meta += ["rcpt-to: %s" % r for r in envelope.rcpt_tos]
            meta += ["header: %s: %s" % (k, v) for k, v in msg.items()]
            i = 0
            for part in msg.walk():
                if part.is_multipart():
                    continue
                payload = part.get_payload(decode=True) or b""
                meta.append("part: %d %s %s %s" % (i, part.get_content_type(),
                                                   part.get_content_charset() or "-",
                                                   part.get_filename() or "-"))
                self._write("%d.part%d" % (n, i), payload)
                i += 1
            self._write("%d.meta" % n, ("\n".join(meta) + "\n").encode("utf-8", "surrogateescape"))
        # The raw message last: its presence says the message is complete.
        self._write("%d.eml" % n, raw)
        return "250 Message accepted for delivery"


async def main():
    directory = sys.argv[1]
    handler = StoreHandler(directory, "--raw-only" in sys.argv[2:])
    loop = asyncio.get_running_loop()
    # A fixed host name: the default looks the machine's name up in DNS.
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="localhost", ident="torvex test sink"),
        host="127.0.0.1", port=0)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
