#include "platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace platform {

static std::string ProgramPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string OwnModulePath() {
  // dladdr names the object holding this function: the program itself, or the
  // shared library when the mailer runs inside a server.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) && info.dli_fname) {
    std::string name = info.dli_fname;
    if (name.find(".so") != std::string::npos) {
      char real[PATH_MAX];
      if (realpath(name.c_str(), real)) return real;
      return name;
    }
  }
  return ProgramPath();
}

}  // namespace platform
