// formecho: a small CGI program on the request engine. For each request it
// answers with the form fields it received and the server variables named by
// the field "var":
//
//   <pre>
//   NAME=VALUE          one line per name of GetFormFieldNames, in order
//   $NAME=VALUE         one line per value of the field var (GetVariable)
//   </pre>
//
// Names and values are HTML-escaped. The engine keeps its initial settings
// unless FORMECHO_READ_LIMIT (a number: AutoReadLimit) or FORMECHO_BUFFERED=1
// say otherwise. With FORMECHO_CHECKSUMS=1 it also writes, for every
// NAME_FILENAME field (an uploaded file's temporary copy), one line
// "#NAME_FILENAME size=N fnv1a64=HEX" computed while the file still exists.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cgi/cgi_std_engine.h"
#include "engine/http_engine.h"
#include "httputil/form_decoding.h"
#include "httputil/html_filter.h"
#include "httputil/http_helpers.h"
#include "platform/files.h"

namespace {

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> parts;
  size_t pos = 0;
  for (;;) {
    size_t next = text.find("\r\n", pos);
    if (next == std::string::npos) {
      parts.push_back(text.substr(pos));
      return parts;
    }
    parts.push_back(text.substr(pos, next - pos));
    pos = next + 2;
  }
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Size and 64-bit FNV-1a of a file, read in blocks.
std::string FileChecksum(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::File::Mode::Read)) return "missing";
  uint64_t hash = 1469598103934665603ull;
  uint64_t size = 0;
  static char block[65536];
  for (;;) {
    long n = file.Read(block, sizeof block);
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      hash ^= static_cast<unsigned char>(block[i]);
      hash *= 1099511628211ull;
    }
    size += static_cast<uint64_t>(n);
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return "size=" + std::to_string(size) + " fnv1a64=" + hex;
}

void EchoRequest(torvex::THttpEngine*) {
  using namespace torvex;
  WriteText("<pre>\r\n");
  const bool checksums = GetEnvVar("FORMECHO_CHECKSUMS") == "1";
  for (const std::string& name : GetFormFieldNames()) {
    std::string value = ExtractFormField(name, "");
    WriteLine(HtmlEscape(name) + "=" + HtmlEscape(value));
    if (checksums && EndsWith(name, "_FILENAME"))
      WriteLine("#" + HtmlEscape(name) + " " + FileChecksum(value));
  }
  std::string vars = ExtractFormField("var", kNotAvailable);
  if (vars != kNotAvailable) {
    for (const std::string& var : SplitCrLf(vars))
      WriteLine("$" + HtmlEscape(var) + "=" + HtmlEscape(GetVariable(var)));
  }
  WriteLine("</pre>");
}

}  // namespace

int main(int argc, char** argv) {
  // Start-up in its fixed order: the engine core, then the CGI unit (which
  // opens the standard streams), then the application's own object.
  torvex::StartEngineCore();
  torvex::CgiStdEngineStartUp(argc, argv);
  if (!torvex::TCGIStdEngine::ClassIsCurrentInterface() || torvex::IsCgiServerProcess()) {
    std::fprintf(stderr, "formecho: a standard CGI program; a web server runs it with SERVER_SOFTWARE set\n");
    return 2;
  }

  torvex::THttpEngineSettings settings;
  int limit = 0;
  if (torvex::TryStrToInt(torvex::GetEnvVar("FORMECHO_READ_LIMIT"), limit)) settings.AutoReadLimit = limit;
  settings.BufferedOutput = torvex::GetEnvVar("FORMECHO_BUFFERED") == "1";
  settings.OnExecRequest = EchoRequest;

  auto* window = new platform::TComponent(nullptr);
  window->SetName("FormEcho");
  torvex::AddApplicationComponent(window);
  // Serves the request and ends the process with exit code 0.
  torvex::TCGIStdEngine::CreateWithSettings(window, settings, /*autoTerminate=*/true, /*forceServerMode=*/false);
  return 0;
}
