#include "httputil/http_helpers.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/env.h"
#include "platform/module.h"

namespace torvex {

std::string FormatHttpDate(time_t when) {
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The moment is absolute, so its UTC form is right whatever daylight-saving
  // period it falls in (RFC 1123 date, RFC 7231 section 7.1.1.1).
  struct tm t {};
  gmtime_r(&when, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3s, %02d %.3s %04d %02d:%02d:%02d GMT", kDays + 3 * t.tm_wday,
                t.tm_mday, kMonths + 3 * t.tm_mon, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string GetEnvVar(const std::string& name) {
  std::string value;
  if (!platform::GetEnv(name, value)) return {};
  // Some server software must not be recognised by its name.
  if (name == "SERVER_SOFTWARE" && value.find("ZB") != std::string::npos) return {};
  return value;  // whole, whatever its length
}

namespace {

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what)) text.replace(p, what.size(), with);
}

}  // namespace

// 1. An absolute file name (beginning with "/") is the result as it is.
// 2. The directory is used as it is when absolute, otherwise below the base
//    file's directory.
// 3. The flags take the name part (before the first dot) and the extension
//    part (after it) of the base file's last component.
// 4. The file name's part before its first dot is added to the name; its
//    extension is kept only when EXTENSION is empty.
// 5-6. Directory, name, ".", extension part plus EXTENSION.
// 7. "/./" and "//" are collapsed.
std::string BuildFilePath(const std::string& baseFile, const std::string& directory, bool useBaseName,
                          const std::string& fileName, bool useBaseExtension, const std::string& extension) {
  if (!fileName.empty() && fileName[0] == '/') return fileName;

  const size_t slash = baseFile.rfind('/');
  const std::string baseDir = slash == std::string::npos ? std::string() : baseFile.substr(0, slash + 1);
  const std::string baseLast = slash == std::string::npos ? baseFile : baseFile.substr(slash + 1);

  std::string dirPart;
  if (!directory.empty() && directory[0] == '/')
    dirPart = directory + "/";
  else
    dirPart = baseDir + "/" + directory + "/";

  std::string namePart, extPart;
  if (useBaseName || useBaseExtension) {
    const size_t dot = baseLast.find('.');
    if (dot != std::string::npos) {
      if (useBaseExtension) extPart = baseLast.substr(dot + 1);
      if (useBaseName) namePart = baseLast.substr(0, dot);
    }
  }

  const size_t dot = fileName.find('.');
  if (dot != std::string::npos) {
    namePart += fileName.substr(0, dot);
    if (extension.empty()) extPart += fileName.substr(dot + 1);
  } else {
    namePart += fileName;
  }
  extPart += extension;

  std::string result = dirPart + namePart + "." + extPart;
  ReplaceAll(result, "/./", "/");
  ReplaceAll(result, "//", "/");
  return result;
}

std::string OwnModuleName() { return platform::OwnModulePath(); }

int FindFileInfo(const std::string& pattern, platform::FileInfo& info) {
  std::vector<platform::FileInfo> found = platform::FindFiles(pattern);
  if (found.empty()) return ENOENT;
  info = found.front();
  return 0;
}

}  // namespace torvex
