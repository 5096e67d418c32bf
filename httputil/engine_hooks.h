// The table through which the HTTP utilities reach the engine serving the
// calling thread. The engine core fills it once at start-up; until then every
// entry is a harmless default (reads fail, queries give empty text).
#pragma once
#include <string>

namespace torvex {

struct TEngineHooks {
  void (*WriteText)(const std::string& text);
  void (*WriteLine)(const std::string& text);
  void (*WriteData)(const void* buffer, int count);
  int (*ReadData)(void* buffer, int count);  // bytes read, 0 at end, negative on failure
  void (*WriteHeader)(const std::string& name, const std::string& value);
  void (*GetVariable)(const std::string& name, std::string& value);
  void (*ExtractFormField)(const std::string& name, const std::string& defaultValue, std::string& value);
  void (*GetQueryString)(std::string& value);
  void (*GetHttpCookie)(std::string& value);
  void (*GetExecutablePath)(std::string& value);
  void (*GetHttpUserAgent)(std::string& value);
  void (*SetImageKind)(int kind);
};

extern TEngineHooks EngineHooks;

// Puts every entry back to its default (used by tests).
void ResetEngineHooks();

}  // namespace torvex
