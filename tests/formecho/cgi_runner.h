// Runs a program the way a web server runs a CGI program: a given
// environment, the body on standard input, the answer from standard output.
#pragma once
#include <string>
#include <vector>

namespace torvex_test {

struct CgiRun {
  int exitCode = -1;     // -1 when killed or not started
  bool timedOut = false;
  std::string output;    // everything the program wrote to standard output
  std::string errors;    // standard error
};

struct CgiRequest {
  std::vector<std::string> environment;  // NAME=VALUE lines, nothing inherited
  std::string input;                     // bytes offered on standard input
  bool closeInput = true;                // close standard input after INPUT
  std::vector<std::string> arguments;    // after the program name
  int timeoutMs = 60000;
};

CgiRun RunCgi(const std::string& program, const CgiRequest& request);

}  // namespace torvex_test
