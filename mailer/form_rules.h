// The rules that keep a hostile form from steering the mailer: which
// recipients, answer files and redirect addresses a form may name.
#pragma once
#include <string>
#include <vector>

namespace torvex {

// VALUE cut at its first CR or LF (when CUTLINE) and then to LIMIT characters.
std::string CutFormValue(const std::string& value, size_t limit, bool cutLine);

// The address of an allowed-list line or list item: the text in angle
// brackets when there is one, else the whole text; blanks trimmed.
std::string AddressOf(const std::string& item);

// True when every address of the list GIVEN (items separated by "," or ";")
// equals, ignoring ASCII letter case, the address of a line of ALLOWED.
// An empty list, or one with an empty item, is not allowed.
bool AddressesAllowed(const std::string& given, const std::vector<std::string>& allowed);

// An answer file a form may name: a relative path below the mailer's folder
// (not absolute, no ".." component, no backslash, no control character).
bool IsSafeAnswerFile(const std::string& path);

// A redirect address a form may name: an http or https address, or a relative
// reference (no scheme, not starting with "//"); no blanks or control characters.
bool IsSafeRedirectUrl(const std::string& url);

}  // namespace torvex
