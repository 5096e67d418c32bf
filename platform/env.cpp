/*
 * Reads one variable through getenv, or copies the environ array in its order.
 */
#include "platform/env.h"

#include <cstdlib>

extern char** environ;

namespace platform {

bool GetEnv(const std::string& name, std::string& value) {
  const char* v = std::getenv(name.c_str());
  // A null result means unset; an empty text is still returned as set.
  if (!v) return false;
  value = v;
  return true;
}

std::vector<std::string> EnvironmentBlock() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace platform
