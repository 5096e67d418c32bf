/*
 * Converts the three plain-text list files to and from vectors of lines. SplitLines and JoinLines
 * map text to lines and back, while LoadLineList and SaveLineList wrap them around platform reads
 * and a whole-file write, reporting failures as ConfigError with the path in the message.
 */
#include "config/line_list.h"

#include "config/config_record.h"
#include "platform/files.h"

namespace torvex {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      ++i;
      // A CR directly followed by LF counts as one ending, so "a\r\nb" gives two lines rather than
      // an empty line between them.
      if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

bool LoadLineList(const std::string& path, std::vector<std::string>& lines) {
  if (!platform::FileExists(path)) return false;
  std::string data;
  if (!platform::ReadWholeFile(path, data))
    throw ConfigError("Cannot open file \"" + path + "\". " + platform::LastErrorText());
  lines = SplitLines(data);
  return true;
}

void SaveLineList(const std::string& path, const std::vector<std::string>& lines) {
  std::string error;
  if (!platform::WriteFileAtomic(path, JoinLines(lines), &error))
    throw ConfigError("Cannot create file \"" + path + "\". " + error);
}

}  // namespace torvex
