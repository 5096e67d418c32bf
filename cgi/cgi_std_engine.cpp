/*
 * Runs the standard CGI engine. Start-up sorts the process into a front started by the web server,
 * the resident server (no SERVER_SOFTWARE and no arguments, or START_SERVER as first argument), or
 * neither, and for a front opens standard input and output as byte streams. CreateWithSettings
 * records the engine and ServeIfInForce either starts the resident server's polling or dispatches
 * the request, which runs here in NormalMode or when no HandOver hook is set. Each request reads
 * its form input once into the per-thread context, ReadData never reads past CONTENT_LENGTH, and
 * output goes to the base engine first and then to standard output when direct.
 */
#include "cgi/cgi_std_engine.h"

#include <algorithm>

#include "httputil/form_decoding.h"
#include "httputil/http_helpers.h"

namespace torvex {

namespace {

// thread_local, so each request thread has its own streams, form input and body count.
thread_local TCgiRequestContext cgiContext;

bool cgiServerProcess = false;
std::vector<std::string> commandLine;
// Set by CreateWithSettings; the destructor clears it only while it still points to that engine.
TCGIStdEngine* instance = nullptr;

// ASCII letters only, other bytes unchanged, so the result does not depend on the locale:
// "multipart/Form-Data;" gives "MULTIPART/FORM-DATA;".
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// "win" in any case anywhere in CGI_VERSION counts; an unset variable gives false.
bool VersionSaysWindows() { return Upper(GetEnvVar("CGI_VERSION")).find("WIN") != std::string::npos; }

}  // namespace

TCgiResidentServerHooks CgiResidentServerHooks;

TCgiRequestContext& CgiRequestContext() { return cgiContext; }
bool IsCgiServerProcess() { return cgiServerProcess; }
const std::vector<std::string>& CgiCommandLine() { return commandLine; }
TCGIStdEngine* CgiStdEngineInstance() { return instance; }

// argv[0] is skipped and null entries become empty strings.
void CgiStdEngineStartUp(int argc, const char* const* argv) {
  commandLine.clear();
  for (int i = 1; i < argc; ++i) commandLine.emplace_back(argv[i] ? argv[i] : "");

  const bool noSoftware = GetEnvVar("SERVER_SOFTWARE").empty();
  // Example: no SERVER_SOFTWARE and no arguments makes the server; a first argument START_SERVER
  // makes it even when SERVER_SOFTWARE is set.
  cgiServerProcess = (noSoftware && commandLine.empty()) ||
                     (!commandLine.empty() && commandLine[0] == "START_SERVER");

  // No streams are opened for a library module, a Windows CGI_VERSION, or a process with arguments
  // but no SERVER_SOFTWARE that is not the server.
  if (IsLibraryModule() || VersionSaysWindows() || (noSoftware && !cgiServerProcess)) return;

  if (CgiResidentServerHooks.CleanUpStale) CgiResidentServerHooks.CleanUpStale();
  if (cgiServerProcess) {
    if (CgiResidentServerHooks.OpenServerFile) CgiResidentServerHooks.OpenServerFile();
    return;
  }
  // A web server that stops reading must not kill the process half-way.
  platform::IgnoreBrokenPipe();
  // Both streams own their descriptors, so releasing them closes standard output and input; they
  // exist before the hand-over hook runs.
  cgiContext.CgiOutput = std::make_unique<TFdByteStream>(platform::FdStream::StandardOutput(), true);
  cgiContext.CgiInput = std::make_unique<TFdByteStream>(platform::FdStream::StandardInput(), true);
  if (CgiResidentServerHooks.HandOverIfRunning) CgiResidentServerHooks.HandOverIfRunning();
}

bool TCGIStdEngine::ClassIsCurrentInterface() {
  // A library module never serves this interface.
  if (IsLibraryModule()) return false;
  // The process environment itself, never a captured one.
  return (!GetEnvVar("SERVER_SOFTWARE").empty() || cgiServerProcess) && !VersionSaysWindows();
}

// ---------------------------------------------------------------------------
// Construction

TCGIStdEngine::TCGIStdEngine(platform::TComponent* owner) : THttpEngine(owner) {}

TCGIStdEngine::~TCGIStdEngine() {
  // Destroying an older engine must not clear the pointer to a newer one.
  if (instance == this) instance = nullptr;
}

TCGIStdEngine* TCGIStdEngine::CreateWithSettings(platform::TComponent* owner, const THttpEngineSettings& settings,
                                                 bool autoTerminate, bool forceServerMode) {
  auto* engine = new TCGIStdEngine(owner);
  engine->AssignSettings(settings);
  engine->AutoTerminate = autoTerminate;
  engine->ForceServerMode = forceServerMode;
  // ForceServerMode overrides the mode given in the settings.
  engine->CGIMode = forceServerMode ? ServerMode : settings.CGIMode;
  // Other modes run request threads; the C++ run-time is thread-safe as it is,
  // so no switch is needed here.
  instance = engine;
  // Reset so OnFirstExecRequest fires once for this engine's first request.
  engine->FirstRequestPending = true;
  engine->ServeIfInForce();
  return engine;
}

void TCGIStdEngine::ServeIfInForce() {
  // The same tests as start-up, so only a front or the resident server goes on to serve.
  if (IsLibraryModule() || VersionSaysWindows()) return;
  if (GetEnvVar("SERVER_SOFTWARE").empty() && !cgiServerProcess) return;
  MakeCurrent();
  if (cgiServerProcess) {
    if (CgiResidentServerHooks.StartPolling) CgiResidentServerHooks.StartPolling(this);
    return;
  }
  std::string name;
  if (CgiResidentServerHooks.ExchangeBaseName)
    name = CgiResidentServerHooks.ExchangeBaseName() + "_C_" + cgiContext.CgiExchangeId + "_REQ";
  DispatchRequest(name);
}

void TCGIStdEngine::DispatchRequest(const std::string& exchangeName) {
  cgiContext.CgiRequestFile = exchangeName;
  if (cgiServerProcess) {
    if (CgiResidentServerHooks.ServeHandedOver) CgiResidentServerHooks.ServeHandedOver(this, exchangeName);
    return;
  }
  // With no HandOver hook a ServerMode front serves its request itself.
  if (CGIMode == NormalMode || !CgiResidentServerHooks.HandOver) {
    RunRequest();
    if (AutoTerminate) EndProcess();
    return;
  }
  CgiResidentServerHooks.HandOver(this, exchangeName);
}

// ---------------------------------------------------------------------------
// The request

void TCGIStdEngine::ExecuteRequest() {
  // The body count restarts so ReadData's CONTENT_LENGTH limit holds for this request alone.
  cgiContext.CgiBodyRead = 0;
  cgiContext.CgiFormInput.clear();
  cgiContext.CgiFormInput = ReadFormInput();
  // Test-and-clear in one step: request threads may start two first requests together.
  if (OnFirstExecRequest && FirstRequestPending.exchange(false)) OnFirstExecRequest(this);
  if (OnExecRequest) OnExecRequest(this);
  // Only NormalMode, where the process serves no other request.
  if (OnLastExecRequest && CGIMode == NormalMode) OnLastExecRequest(this);
}

std::string TCGIStdEngine::ReadFormInput() {
  if (!cgiContext.CgiInput) return {};
  int n = 0;
  std::string length;
  GetVariable("CONTENT_LENGTH", length);
  // An empty CONTENT_LENGTH leaves N at 0 and the query string is used; text that is not an
  // integer throws EConvertError.
  if (!length.empty() && !TryStrToInt(length, n))
    throw EConvertError("'" + length + "' is not a valid integer value");
  if (n <= 0) {
    std::string query;
    GetQueryString(query);
    return query;
  }
  // Example: a body larger than AutoReadLimit yields empty form input and the body stays unread.
  if (n > AutoReadLimit) {
    WriteLog("Content length exceeds AutoReadLimit");
    return {};
  }
  if (!AutoReadInput) return {};
  std::string type;
  GetVariable("CONTENT_TYPE", type);
  // The semicolon is part of the match, so a multipart type without parameters is read as a plain
  // body.
  if (Upper(type).find("MULTIPART/FORM-DATA;") != std::string::npos) {
    std::string data;
    ReadMultipartInput(data);
    return data;
  }
  // N bytes at most, read in blocks; what arrived is the form input.
  std::string body;
  char block[65536];
  // Stops when ReadData gives 0 or less, so a short body yields only what arrived.
  while (static_cast<int>(body.size()) < n) {
    int want = std::min(n - static_cast<int>(body.size()), static_cast<int>(sizeof block));
    int got = ReadData(block, want);
    if (got <= 0) break;
    body.append(block, static_cast<size_t>(got));
  }
  // Cut at the first NUL byte: "a=1\0b=2" becomes "a=1".
  size_t zero = body.find('\0');
  if (zero != std::string::npos) body.resize(zero);
  return body;
}

int TCGIStdEngine::ReadData(void* buffer, int count) {
  TCgiRequestContext& c = cgiContext;
  if (!c.CgiInput || count <= 0) return 0;
  // Never past CONTENT_LENGTH: the bytes after the body are not the request's.
  long long left = static_cast<long long>(GetContentLength()) - c.CgiBodyRead;
  if (left <= 0) return 0;
  if (count > left) count = static_cast<int>(left);
  char* p = static_cast<char*>(buffer);
  int total = 0;
  while (total < count) {
    long got = c.CgiInput->Read(p + total, static_cast<size_t>(count - total));
    // Bytes already taken are returned in place of the failure.
    if (got < 0) return total > 0 ? total : -1;  // a failure, or no data for too long
    if (got == 0) break;                          // the input ended early
    total += static_cast<int>(got);
    c.CgiBodyRead += got;
  }
  return total;
}

void TCGIStdEngine::FinishRequest() {
  THttpEngine::FinishRequest();
  if (!AutoTerminate) return;
  cgiContext.CgiOutput.reset();
  cgiContext.CgiInput.reset();
  // The resident server keeps running for further requests.
  if (!cgiServerProcess) EndProcess();
}

TRequestThread* TCGIStdEngine::GetRequestThread() { return cgiContext.CgiRequestThread; }

// ---------------------------------------------------------------------------
// Variables and fields

void TCGIStdEngine::GetVariable(const std::string& name, std::string& value) {
  // Spaces become underscores after upper-casing: "content length" looks up CONTENT_LENGTH.
  std::string key = Upper(name);
  for (char& c : key)
    if (c == ' ') c = '_';
  if (key == "EXECUTABLE_PATH") key = "SCRIPT_NAME";
  // A captured environment wins; a name it lacks gives an empty value, not the process variable.
  // Only the name part is compared case-insensitively.
  if (cgiContext.CgiEnvironment) {
    const std::string prefix = key + "=";
    for (const std::string& line : *cgiContext.CgiEnvironment) {
      if (line.size() >= prefix.size() && Upper(line.substr(0, prefix.size())) == prefix) {
        value = line.substr(prefix.size());
        return;
      }
    }
    value.clear();
    return;
  }
  value = GetEnvVar(key);
}

void TCGIStdEngine::ExtractFormField(const std::string& name, const std::string& defaultValue, std::string& value) {
  value = GetUrlEncodedField(name, cgiContext.CgiFormInput, defaultValue);
}

std::vector<std::string> TCGIStdEngine::GetFormFieldNames() { return FieldNamesFromText(cgiContext.CgiFormInput); }

// ---------------------------------------------------------------------------
// Output: the base rules first, then the bytes to the server unless they are
// being collected.

bool TCGIStdEngine::Direct() const { return !BufferedOutput || RequestContext().DirectOutput; }

void TCGIStdEngine::Put(const void* data, size_t n) {
  // Without an output stream the bytes are dropped; the write result is not checked.
  if (cgiContext.CgiOutput && n > 0) cgiContext.CgiOutput->Write(data, n);
}

void TCGIStdEngine::WriteStatusLine() { THttpEngine::WriteStatusLine(); }

void TCGIStdEngine::WriteText(const std::string& text) {
  THttpEngine::WriteText(text);
  // The base engine always sees the text; standard output gets it only when output is not being
  // collected.
  if (Direct() && !text.empty()) Put(text.data(), text.size());
}

void TCGIStdEngine::WriteData(const void* buffer, int count) {
  THttpEngine::WriteData(buffer, count);
  if (Direct() && count > 0) Put(buffer, static_cast<size_t>(count));
}

void TCGIStdEngine::EndHeaders() {
  // The base WriteText, not this class's, so the blank line reaches standard output only through
  // the Put below.
  THttpEngine::WriteText("\r\n");
  if (Direct()) Put("\r\n", 2);
}

}  // namespace torvex
