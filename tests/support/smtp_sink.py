"""A local SMTP server that keeps every message it receives.

Listens on 127.0.0.1 on a port the system picks. Each accepted message is
stored in the sink's directory as NNNN.eml (the DATA bytes as received, dot
transparency removed) and NNNN.json (envelope: peer, HELO name, MAIL FROM,
RCPT TO list). The .json file is written last and both appear by rename, so a
reader that sees the .json sees the whole message.

Use it from Python:

    with SmtpSink(directory) as sink:
        ... sink.port ...
        msgs = sink.wait_for(1)

or as a program (prints "PORT <n>" on its first line, runs until SIGTERM/SIGINT):

    /usr/bin/python3 tests/support/smtp_sink.py --dir DIR [--reject-rcpt "550 ..."]

--discard keeps nothing; --fast-discard also replaces aiosmtpd by a bare
responder, so that a benchmark measures the client rather than the sink.
"""

import argparse
import asyncio
import email
import email.policy
import json
import os
import signal
import sys
import threading
import time

from aiosmtpd.smtp import SMTP


class _Handler:
    def __init__(self, sink):
        self.sink = sink

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        reply = self.sink.reject_rcpt
        if reply and (self.sink.reject_only is None
                      or address.lower() in self.sink.reject_only):
            return reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.sink._store(session, envelope)
        return "250 Message accepted for delivery"


class StoredMessage:
    """One received message: its envelope and raw bytes."""

    def __init__(self, meta, raw):
        self.peer = meta.get("peer")
        self.helo = meta.get("helo")
        self.mail_from = meta["mail_from"]
        self.rcpt_tos = meta["rcpt_tos"]
        self.raw = raw

    @property
    def message(self):
        return email.message_from_bytes(self.raw, policy=email.policy.compat32)

    def raw_header(self, name):
        """The unfolded text of the first header line called name, or None."""
        head = self.raw.split(b"\r\n\r\n", 1)[0]
        for line in head.split(b"\r\n"):
            key, sep, value = line.partition(b":")
            if sep and key.strip().lower() == name.lower().encode():
                return value.decode("latin-1").lstrip(" ")
        return None


class _FastDiscardProtocol(asyncio.Protocol):
    """A bare SMTP responder for benchmarks: accepts and forgets every message."""

    REPLIES = {b"HELO": b"250 sink\r\n", b"EHLO": b"250 sink\r\n", b"MAIL": b"250 OK\r\n",
               b"RCPT": b"250 OK\r\n", b"RSET": b"250 OK\r\n", b"NOOP": b"250 OK\r\n"}

    def __init__(self, sink):
        self.sink = sink
        self.buf = b""
        self.in_data = False

    def connection_made(self, transport):
        self.transport = transport
        transport.write(b"220 sink ready\r\n")

    def data_received(self, data):
        self.buf += data
        while True:
            end = self.buf.find(b"\r\n")
            if end < 0:
                return
            line, self.buf = self.buf[:end], self.buf[end + 2:]
            if self.in_data:
                if line == b".":
                    self.in_data = False
                    with self.sink._lock:
                        self.sink.count += 1
                    self.transport.write(b"250 Message accepted\r\n")
                continue
            verb = line[:4].upper()
            if verb == b"DATA":
                self.in_data = True
                self.transport.write(b"354 End data with <CR><LF>.<CR><LF>\r\n")
            elif verb == b"QUIT":
                self.transport.write(b"221 Bye\r\n")
                self.transport.close()
                return
            else:
                self.transport.write(self.REPLIES.get(verb, b"500 Unknown command\r\n"))


class SmtpSink:
    def __init__(self, directory, reject_rcpt=None, reject_only=None, discard=False,
                 fast_discard=False):
        self.directory = directory
        self.reject_rcpt = reject_rcpt
        # When set, only these (lower-case) addresses get reject_rcpt.
        self.reject_only = ({a.lower() for a in reject_only}
                            if reject_only is not None else None)
        self.discard = discard or fast_discard
        self.fast_discard = fast_discard
        self.count = 0
        self.port = None
        self._lock = threading.Lock()
        self._loop = None
        self._server = None
        self._thread = None
        os.makedirs(directory, exist_ok=True)

    # -- storage -------------------------------------------------------
    def _store(self, session, envelope):
        with self._lock:
            self.count += 1
            n = self.count
        if self.discard:
            return
        base = os.path.join(self.directory, "%04d" % n)
        meta = {
            "peer": list(session.peer) if session.peer else None,
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
        }
        raw = envelope.original_content or b""
        with open(base + ".eml.tmp", "wb") as f:
            f.write(raw)
        os.replace(base + ".eml.tmp", base + ".eml")
        with open(base + ".json.tmp", "w") as f:
            json.dump(meta, f)
        os.replace(base + ".json.tmp", base + ".json")

    def messages(self):
        """Every message stored so far, in the order received."""
        out = []
        for name in sorted(os.listdir(self.directory)):
            if not name.endswith(".json"):
                continue
            base = os.path.join(self.directory, name[:-5])
            with open(base + ".json") as f:
                meta = json.load(f)
            with open(base + ".eml", "rb") as f:
                raw = f.read()
            out.append(StoredMessage(meta, raw))
        return out

    def clear(self):
        for name in os.listdir(self.directory):
            os.unlink(os.path.join(self.directory, name))

    def wait_for(self, n, timeout=10.0):
        """Waits until at least n messages are stored; returns all of them."""
        end = time.monotonic() + timeout
        while True:
            msgs = self.messages()
            if len(msgs) >= n or time.monotonic() >= end:
                return msgs
            time.sleep(0.02)

    # -- server --------------------------------------------------------
    def _factory(self):
        if self.fast_discard:
            return _FastDiscardProtocol(self)
        return SMTP(_Handler(self), decode_data=False, hostname="sink.localhost",
                    ident="torvex-test-sink")

    async def _serve(self, ready):
        self._server = await asyncio.get_running_loop().create_server(
            self._factory, host="127.0.0.1", port=0)
        self.port = self._server.sockets[0].getsockname()[1]
        ready.set()

    def start(self):
        ready = threading.Event()

        def run():
            self._loop = asyncio.new_event_loop()
            asyncio.set_event_loop(self._loop)
            self._loop.run_until_complete(self._serve(ready))
            self._loop.run_forever()
            self._server.close()
            self._loop.run_until_complete(self._server.wait_closed())
            self._loop.close()

        self._thread = threading.Thread(target=run, name="smtp-sink", daemon=True)
        self._thread.start()
        if not ready.wait(10):
            raise RuntimeError("SMTP sink did not start")
        return self

    def stop(self):
        if self._loop is not None:
            self._loop.call_soon_threadsafe(self._loop.stop)
            self._thread.join(10)
            self._loop = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Local SMTP sink for tests and demos.")
    ap.add_argument("--dir", required=True, help="where received messages are stored")
    ap.add_argument("--reject-rcpt", help="answer every RCPT TO with this reply")
    ap.add_argument("--discard", action="store_true", help="count messages, store nothing")
    ap.add_argument("--fast-discard", action="store_true",
                    help="a bare responder that stores nothing (for benchmarks)")
    args = ap.parse_args(argv)

    sink = SmtpSink(args.dir, reject_rcpt=args.reject_rcpt, discard=args.discard,
                    fast_discard=args.fast_discard).start()
    print("PORT %d" % sink.port, flush=True)
    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    sink.stop()
    return 0


def start_process(directory, *extra):
    """Starts the sink as a child process; returns (process, port)."""
    import subprocess
    proc = subprocess.Popen(
        ["/usr/bin/python3", os.path.abspath(__file__), "--dir", directory, *extra],
        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    if not line.startswith("PORT "):
        proc.kill()
        raise RuntimeError("SMTP sink did not report its port: %r" % line)
    return proc, int(line.split()[1])


if __name__ == "__main__":
    sys.exit(main())
