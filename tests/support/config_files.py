"""Writes and reads the mailer's four configuration files.

TORVEX.INI is one 1188-byte record (little-endian):

    Counter         int32      @0
    AnswerFile      str255     @4      FromAddress  str80 @260
    ToAddress       str80      @341    CcAddress    str80 @422
    AttachmentFile  str255     @503    Subject      str80 @759
    MailHost        str80      @840    MailPort     str20 @921
    Options         str80      @942    Reserved     str80 @1023
    FormatMark      str80      @1104   padding      3 bytes @1185

A strN field is one length byte followed by N bytes of which the first
`length` are the text. TORVEX.ALL/.TOP/.BOT are lines ended by CR LF.
"""

import os
import struct

RECORD_SIZE = 1188

# name, offset, capacity
FIELDS = [
    ("AnswerFile", 4, 255),
    ("FromAddress", 260, 80),
    ("ToAddress", 341, 80),
    ("CcAddress", 422, 80),
    ("AttachmentFile", 503, 255),
    ("Subject", 759, 80),
    ("MailHost", 840, 80),
    ("MailPort", 921, 20),
    ("Options", 942, 80),
    ("Reserved", 1023, 80),
    ("FormatMark", 1104, 80),
]
FIELD_NAMES = [f[0] for f in FIELDS]
PADDING_OFFSET = 1185

INI = "TORVEX.INI"
ALL = "TORVEX.ALL"
TOP = "TORVEX.TOP"
BOT = "TORVEX.BOT"


def _bytes(value):
    if isinstance(value, bytes):
        return value
    return str(value).encode("latin-1")


def build_record(Counter=0, padding=b"\0\0\0", fill=b"\0", **fields):
    """One record. Unknown field names are an error; longer values are cut."""
    unknown = set(fields) - set(FIELD_NAMES)
    if unknown:
        raise KeyError("unknown record fields: %s" % ", ".join(sorted(unknown)))
    rec = bytearray(fill * RECORD_SIZE)
    struct.pack_into("<i", rec, 0, Counter)
    for name, offset, cap in FIELDS:
        value = _bytes(fields.get(name, b""))[:cap]
        rec[offset] = len(value)
        rec[offset + 1:offset + 1 + len(value)] = value
    rec[PADDING_OFFSET:RECORD_SIZE] = padding[:3].ljust(3, b"\0")
    return bytes(rec)


def parse_record(rec):
    """The values of one full record as a dict of bytes (Counter as int)."""
    if len(rec) != RECORD_SIZE:
        raise ValueError("a record has %d bytes, got %d" % (RECORD_SIZE, len(rec)))
    out = {"Counter": struct.unpack_from("<i", rec, 0)[0]}
    for name, offset, cap in FIELDS:
        n = min(rec[offset], cap)
        out[name] = bytes(rec[offset + 1:offset + 1 + n])
    out["padding"] = bytes(rec[PADDING_OFFSET:RECORD_SIZE])
    return out


def read_ini(path):
    """The values of the last record, read as the programs read the file.

    Reads 1188 bytes at a time into one buffer (a short last piece replaces
    only the first bytes); returns None for an empty file.
    """
    buf = bytearray(RECORD_SIZE)
    seen = False
    with open(path, "rb") as f:
        while True:
            piece = f.read(RECORD_SIZE)
            if not piece:
                break
            buf[:len(piece)] = piece
            seen = True
    return parse_record(bytes(buf)) if seen else None


def write_ini(path, record=None, **fields):
    """Writes one record: either the given bytes or one built from fields."""
    data = record if record is not None else build_record(**fields)
    with open(path, "wb") as f:
        f.write(data)


def write_lines(path, lines):
    with open(path, "wb") as f:
        for line in lines:
            f.write(_bytes(line) + b"\r\n")


def read_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    lines = text.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


def write_config(directory, ini=None, allowed=None, top=None, bottom=None):
    """Lays out the four files in directory.

    ini: a dict of record fields, raw bytes for the whole file, or None for
    no TORVEX.INI. allowed/top/bottom: a list of lines, or None for no file.
    Files not given are removed, so each call describes the whole set.
    """
    ini_path = os.path.join(directory, INI)
    if ini is None:
        _remove(ini_path)
    elif isinstance(ini, (bytes, bytearray)):
        write_ini(ini_path, record=bytes(ini))
    else:
        write_ini(ini_path, **ini)
    for name, lines in ((ALL, allowed), (TOP, top), (BOT, bottom)):
        p = os.path.join(directory, name)
        if lines is None:
            _remove(p)
        else:
            write_lines(p, lines)


def _remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


if __name__ == "__main__":
    import sys
    if len(sys.argv) != 2:
        sys.exit("usage: config_files.py TORVEX.INI   (prints the record)")
    rec = read_ini(sys.argv[1])
    if rec is None:
        print("(empty file)")
    else:
        for k, v in rec.items():
            print("%-15s %r" % (k, v))
