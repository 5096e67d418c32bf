// Text transformations of a mail message: base64 (RFC 2045 6.8), quoted-printable
// (RFC 2045 6.7), SMTP line ends and dot-stuffing (RFC 5321 2.3.8, 4.5.2), the
// RFC 5322 date. Pure functions; bad input is encoded, never refused.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

namespace torvex {

// Base64 of 1 to 3 bytes: four characters, "=" padded.
std::string Base64Group(std::string_view bytes);
// Base64 of DATA without line breaks.
std::string Base64Encode(std::string_view data);

// Quoted-printable of TEXT whose lines end in CR LF (kept as hard line breaks);
// encoded lines are at most 76 characters, soft breaks "=" CR LF.
std::string QuotedPrintableEncode(std::string_view text);

// Every CR LF, lone CR and lone LF becomes CR LF.
std::string NormalizeLineEnds(std::string_view text);
// A second "." before every line (after CR LF, and at the start) that begins with ".".
std::string DotStuff(std::string_view text);

// True when TEXT is well-formed UTF-8 and holds at least one non-ASCII byte.
bool IsUtf8WithNonAscii(std::string_view text);

// Header text for a header field (RFC 2047): ASCII text as it is; text with
// other bytes as "B" encoded-words of at most 75 characters, folded onto
// continuation lines, in utf-8 when the text is UTF-8, else iso-8859-1.
// Multi-byte characters are never split between two words.
std::string EncodeHeaderText(std::string_view text);

// The date as RFC 5322 writes it, in local time with its offset:
// "Tue, 15 Dec 2026 05:37:10 +0100".
std::string Rfc5322Date(time_t when);

}  // namespace torvex
