// Engine hooks that serve a request body from a string, in reads of a chosen
// size pattern, for the multipart reader's tests, fuzz target and benchmark.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "httputil/engine_hooks.h"

namespace torvex::testing {

struct StringBody {
  std::string body;
  size_t pos = 0;
  std::string contentLength;  // what CONTENT_LENGTH reads as
  bool hasContentLength = true;
  std::vector<int> readSizes{65536};  // cycled: the most each read call gives
  size_t readIndex = 0;
  long failAt = -1;  // a read at or past this offset fails
  long calls = 0;
};

inline StringBody& CurrentBody() {
  static StringBody body;
  return body;
}

inline int StringBodyRead(void* buffer, int count) {
  StringBody& b = CurrentBody();
  ++b.calls;
  if (b.failAt >= 0 && b.pos >= static_cast<size_t>(b.failAt)) return -1;
  size_t most = static_cast<size_t>(b.readSizes[b.readIndex++ % b.readSizes.size()]);
  size_t n = std::min({static_cast<size_t>(count), most, b.body.size() - b.pos});
  if (b.failAt >= 0) n = std::min(n, static_cast<size_t>(b.failAt) - b.pos);
  std::memcpy(buffer, b.body.data() + b.pos, n);
  b.pos += n;
  return static_cast<int>(n);
}

inline void StringBodyVariable(const std::string& name, std::string& value) {
  const StringBody& b = CurrentBody();
  value.clear();
  if (name == "CONTENT_LENGTH" && b.hasContentLength) value = b.contentLength;
}

// Serves BODY with CONTENT_LENGTH its size.
inline StringBody& InstallStringBody(const std::string& body, std::vector<int> readSizes = {65536}) {
  ResetEngineHooks();
  StringBody& b = CurrentBody();
  b = StringBody{};
  b.body = body;
  b.contentLength = std::to_string(body.size());
  b.readSizes = std::move(readSizes);
  EngineHooks.ReadData = StringBodyRead;
  EngineHooks.GetVariable = StringBodyVariable;
  return b;
}

}  // namespace torvex::testing
