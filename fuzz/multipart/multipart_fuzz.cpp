// The multipart reader over an arbitrary body. The first byte picks the size of
// the reads; the rest is the body, served through string-body engine hooks.
// Inside the body, the byte 0x01 followed by K and C stands for (K + 1) * 1024
// copies of C, so that small inputs reach the ring's wrap and the file flushes.
// Uploaded files go to a temporary directory and are removed after each run;
// every one of them must lie in that directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "httputil/form_decoding.h"
#include "tests/httputil/string_body_hooks.h"

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/torvex-fuzz-multipart-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

std::string Expand(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && i + 2 < size) {
      out.append((static_cast<size_t>(data[i + 1]) + 1) * 1024, static_cast<char>(data[i + 2]));
      i += 2;
    } else {
      out.push_back(static_cast<char>(data[i]));
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TempDir dir;
  if (size == 0) return 0;
  const int readSize = 1 + data[0] * 17;
  const std::string body = Expand(data + 1, size - 1);
  torvex::testing::InstallStringBody(body, {readSize, 1, 4096});

  std::string form;
  std::vector<std::string> uploads;
  try {
    torvex::MultipartToUrlEncoded(form, dir.path, uploads);
  } catch (const std::runtime_error&) {
    // a temporary file that cannot be created: the request's error
  }
  const auto& b = torvex::testing::CurrentBody();
  if (b.pos > body.size()) std::abort();
  for (const std::string& u : uploads) {
    if (std::filesystem::path(u).parent_path() != std::filesystem::path(dir.path)) std::abort();
    std::remove(u.c_str());
  }
  if (!std::filesystem::is_empty(dir.path)) std::abort();  // nothing created outside the list
  torvex::ResetEngineHooks();
  return 0;
}
