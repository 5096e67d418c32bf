// TORVEX.ALL, TORVEX.TOP and TORVEX.BOT: plain text, one entry per line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace torvex {

// Lines end at CR, LF or CR LF; a last line without an ending still counts;
// empty text holds no lines.
std::vector<std::string> SplitLines(std::string_view text);

// Every line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// Replaces LINES with the lines of PATH. False, leaving LINES alone, when the
// file does not exist; throws ConfigError when it exists but cannot be read.
bool LoadLineList(const std::string& path, std::vector<std::string>& lines);

// Replaces PATH whole with LINES (an empty list gives an empty file).
// Throws ConfigError when it cannot be written.
void SaveLineList(const std::string& path, const std::vector<std::string>& lines);

}  // namespace torvex
