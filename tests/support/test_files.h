// File helpers shared by the C++ tests: a whole file read or written as bytes,
// and a fresh temporary directory removed with everything in it.
#pragma once
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

namespace torvex_test {

// The bytes of PATH; "" when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces PATH's contents with DATA, creating the file when missing.
inline void WriteFile(const std::filesystem::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A directory made by mkdtemp under $TMPDIR (or /tmp), named PREFIX-XXXXXX, and
// removed recursively by the destructor. Throws when it cannot be made.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "torvex-test") {
    const char* base = getenv("TMPDIR");
    std::filesystem::path parent = base && *base ? base : "/tmp";
    std::string tmpl = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp " + tmpl + ": " + std::strerror(errno));
    // Resolved, so that it compares equal to paths a program finds through
    // /proc/self/exe when $TMPDIR is reached through a symbolic link.
    std::error_code ec;
    path_ = std::filesystem::canonical(tmpl, ec);
    if (ec) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace torvex_test
