/*
 * Ends the process at once after flushing the standard streams, and reads this process's arguments
 * back from the kernel's NUL-separated command line.
 */
#include "platform/process.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <iostream>
#include <unistd.h>

namespace platform {

void EndProcess(int code) {
  std::cout.flush();
  std::cerr.flush();
  // _exit flushes nothing itself, so every C stdio buffer is emptied first.
  std::fflush(nullptr);
  _exit(code);
}

std::vector<std::string> ProgramArguments() {
  // /proc/self/cmdline holds the arguments separated by NUL bytes.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    // Skips the separator; the trailing NUL after the last argument ends the loop without adding
    // an empty entry.
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace platform
