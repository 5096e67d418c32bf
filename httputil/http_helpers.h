// Small shared helpers: HTTP dates, environment, paths beside the program,
// the program's own file, one-shot file search.
#pragma once
#include <ctime>
#include <string>

#include "platform/files.h"

namespace torvex {

// RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT") of a local date and time.
std::string FormatHttpDate(time_t when);

// One environment variable, empty when unset; SERVER_SOFTWARE containing "ZB" reads as empty.
std::string GetEnvVar(const std::string& name);

// Composes a path beside BASEFILE (see the implementation for the rules).
std::string BuildFilePath(const std::string& baseFile, const std::string& directory, bool useBaseName,
                          const std::string& fileName, bool useBaseExtension, const std::string& extension);

std::string OwnModuleName();

// First match of PATTERN into INFO; 0 when found, else the system's error code.
int FindFileInfo(const std::string& pattern, platform::FileInfo& info);

}  // namespace torvex
