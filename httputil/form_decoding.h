// Url-encoded form text (application/x-www-form-urlencoded) and the
// multipart/form-data reader (RFC 7578) that turns a body into such text.
#pragma once
#include <string>
#include <vector>

namespace torvex {

// Stands for a field or variable that does not exist.
inline constexpr const char* kNotAvailable = "#1NOT_AVAILABLE#1";

bool IsHexDigit(char c);
std::string UrlDecode(const std::string& text);
std::string UrlEncode(const std::string& text);

// All values of field NAME in url-encoded TEXT, joined by CR LF, or
// DEFAULTVALUE when there is none. Names compare case-blind and trimmed.
std::string GetUrlEncodedField(const std::string& name, const std::string& text,
                               const std::string& defaultValue);

// Reads the whole multipart body of the current request through EngineHooks
// (CONTENT_LENGTH, ReadData), appends the url-encoded items to DATA, writes each
// uploaded file to a temporary file in TEMPDIR and adds its path to UPLOADEDFILES.
void MultipartToUrlEncoded(std::string& data, const std::string& tempDir,
                           std::vector<std::string>& uploadedFiles);

}  // namespace torvex
