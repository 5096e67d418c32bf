/*
 * Implements the abstract request engine and the free routines that reach it. Each thread keeps
 * one TRequestContext, which holds the engine serving it, the header flags, the output buffer and
 * the temporary upload paths. RunRequest resets that record, calls the concrete ExecuteRequest,
 * completes the automatic header and, when buffering, flushes the collected output with a
 * content-length header. The free routines and the hooks installed by StartEngineCore look up the
 * calling thread's engine at call time, so the HTTP utilities never hold an engine pointer.
 * WriteLog and EndProcess are static and work without any engine.
 */
#include "engine/http_engine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <mutex>

#include "httputil/engine_hooks.h"
#include "httputil/form_decoding.h"
#include "httputil/html_filter.h"
#include "httputil/http_helpers.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/random.h"

namespace torvex {

namespace {

// One record per thread, so concurrent requests on different threads never share CurrentEngine,
// header flags or buffers.
thread_local TRequestContext threadContext;

std::atomic<bool> libraryModule{false};

// Serialises the requests of a library engine in ServerMode. A function-local
// static, so two first requests never create two locks.
platform::RecursiveLock& ServerModeLock() {
  static platform::RecursiveLock lock;
  return lock;
}

// Guards the list returned by ApplicationComponents; it is not recursive, so code holding it must
// not call Add/RemoveApplicationComponent.
std::mutex applicationLock;
std::vector<platform::TComponent*>& ApplicationComponents() {
  static std::vector<platform::TComponent*> list;
  return list;
}

// ASCII only: bytes outside 'a'..'z' are left unchanged.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The text with its leading blanks and control characters removed begins with "<".
bool StartsWithTag(const std::string& text) {
  // Any byte up to the space (blank, tab, CR, LF) is skipped; an empty or all-blank text gives
  // false.
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= ' ') continue;
    return c == '<';
  }
  return false;
}

// A header name or value never carries a line break, so no caller can add a
// header line through it.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// Control characters (CR, LF, tab, escape sequences) replaced by blanks, so a
// text taken from outside input cannot forge or break log lines.
std::string LogSafe(std::string s) {
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return s;
}

// Accepts only leading spaces, an optional sign and digits; empty text, a lone sign or any
// trailing character gives false and leaves VALUE untouched.
bool TryParseInt(const std::string& text, int& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // INT_MAX + 1 is allowed here so that "-2147483648" can become INT_MIN; "+2147483648" passes
    // this check but fails the range check after negation.
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

// "/a/b" gives "/a", "/x" gives "/" and "x" (no slash) gives ".".
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "/a/b" gives "b"; a path ending in "/" gives empty text.
std::string LastComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool TryStrToInt(const std::string& text, int& value) { return TryParseInt(text, value); }

TRequestContext& RequestContext() { return threadContext; }

THttpEngine* CurrentEngine() { return threadContext.CurrentEngine; }

bool IsLibraryModule() { return libraryModule.load(); }
void SetLibraryModule(bool isLibrary) { libraryModule.store(isLibrary); }

void AddApplicationComponent(platform::TComponent* component) {
  std::lock_guard<std::mutex> g(applicationLock);
  ApplicationComponents().push_back(component);
}

void RemoveApplicationComponent(platform::TComponent* component) {
  std::lock_guard<std::mutex> g(applicationLock);
  auto& list = ApplicationComponents();
  list.erase(std::remove(list.begin(), list.end(), component), list.end());
}

// ---------------------------------------------------------------------------
// Construction

THttpEngine::THttpEngine(platform::TComponent* owner) : platform::TComponent(owner) {
  AutoHttpHeader = true;
  AutoReadInput = true;
  AutoReadLimit = 10000;
  AutoContentType = "text/html";
}

// Only the calling thread's record is cleared; a record on another thread that still points here
// is not touched.
THttpEngine::~THttpEngine() {
  if (threadContext.CurrentEngine == this) threadContext.CurrentEngine = nullptr;
}

void THttpEngine::Loaded() {
  platform::TComponent::Loaded();
  // All three conditions must hold; a designer-time load or an owner-less engine never becomes
  // current.
  if (!Designing() && IsCurrentInterface() && Owner()) MakeCurrent();
}

void THttpEngine::MakeCurrent() { threadContext.CurrentEngine = this; }

// ---------------------------------------------------------------------------
// The request

void THttpEngine::CompleteAutoHeader() {
  // CompleteAutoHeader does nothing once HeaderSent is set, so calling it after the application
  // already ended the header block is harmless.
  TRequestContext& ctx = threadContext;
  if (AutoHttpHeader && !ctx.HeaderSent) {
    WriteHeader("content-type", AutoContentType);
    // Set before EndHeaders, because EndHeaders writes "\r\n" and WriteText would otherwise take
    // that as the start of text and write the content-type a second time.
    ctx.HeaderSent = true;
    EndHeaders();
  }
}

bool THttpEngine::FormInputRefused() {
  // With the default limit of 10000, a content length of 10001 gives true; with AutoReadInput off
  // this is always false.
  return AutoReadInput && GetContentLength() > AutoReadLimit;
}

void THttpEngine::RunRequest() {
  TRequestContext& ctx = threadContext;
  // Upload paths still listed from an earlier request are dropped; they are not deleted here.
  ctx.UploadedFiles.clear();
  // Whether this request collects its output; a handler that changes the
  // setting half-way does not leave a buffer behind.
  const bool buffered = BufferedOutput;
  ctx.OutputBuffer.clear();
  ctx.DirectOutput = !buffered;
  ctx.ImageKind = 0;
  // The template filter's condition state belongs to one request.
  ResetHtmlFilterContext();
  // A nonzero id already on the record is kept; otherwise one in 0..999 is drawn for the log
  // lines, and it is reset to 0 at the end.
  if (ctx.RequestId == 0) ctx.RequestId = static_cast<int>(platform::RandomBelow(1000));

  bool locked = false;
  // Only a library engine in ServerMode takes the lock; the lock is recursive, so a handler on the
  // same thread may run a nested request.
  if (IsLibraryModule() && CGIMode == ServerMode) {
    ServerModeLock().lock();
    locked = true;
  }

  // An exception thrown by the OnRequestError handler is logged in place of the original; with no
  // handler, or with TOHANDLER false, the original is logged.
  auto reportError = [this](const std::exception& e, bool toHandler) {
    try {
      if (toHandler && OnRequestError) {
        OnRequestError(this, e);
        return;
      }
    } catch (const std::exception& inner) {
      WriteLog(std::string("Unhandled exception : ") + inner.what());
      return;
    }
    WriteLog(std::string("Unhandled exception : ") + e.what());
  };

  try {
    // The per-request flags are reset before ExecuteRequest, so WriteHeader decides anew about the
    // status line and WriteText about the automatic header.
    ctx.CurrentEngine = this;
    ctx.HeaderSent = false;
    ctx.StatusLineDone = false;
    ExecuteRequest();
    // Runs after ExecuteRequest so that a request that wrote nothing still ends its header block.
    CompleteAutoHeader();
  } catch (const std::exception& e) {
    // The lock is released before the error handler runs, and LOCKED is cleared so that the
    // release further on does not happen twice.
    if (locked) {
      ServerModeLock().unlock();
      locked = false;
    }
    reportError(e, true);
  } catch (...) {
    // Any other exception is passed on unchanged, but not while the server lock is still held.
    if (locked) ServerModeLock().unlock();
    throw;
  }

  if (buffered) {
    try {
      // Set before the flush: the base WriteText and WriteData append to OutputBuffer while
      // DirectOutput is false, so SendBuffer's own writes would otherwise be collected again.
      ctx.DirectOutput = true;
      SendBuffer();
    } catch (const std::exception& e) {
      // A failure while flushing is only logged and never reaches OnRequestError.
      reportError(e, false);
    }
    // Swapping with an empty string frees the buffer's storage, which clear() would keep.
    std::string().swap(ctx.OutputBuffer);
  }

  if (locked) ServerModeLock().unlock();

  // Called after the lock is released; it deletes the temporary upload files of this request.
  FinishRequest();
  threadContext.RequestId = 0;
}

// Writes a buffer of any size through WriteData's int count.
static void WriteAll(THttpEngine& engine, const char* data, size_t size) {
  // Chunks of 2^30 bytes always fit in WriteData's int count.
  const size_t chunk = 1u << 30;
  if (size == 0) {
    // An empty buffer still makes one zero-length call, so WriteData can still write the automatic
    // header.
    engine.WriteData(data, 0);
    return;
  }
  while (size > 0) {
    size_t n = std::min(size, chunk);
    engine.WriteData(data, static_cast<int>(n));
    data += n;
    size -= n;
  }
}

void THttpEngine::SendBuffer() {
  TRequestContext& ctx = threadContext;
  std::string buffer;
  // Takes the buffer out of the record first, so that writes made during the flush start from an
  // empty buffer.
  buffer.swap(ctx.OutputBuffer);
  if (!AutoHttpHeader) {
    WriteAll(*this, buffer.data(), buffer.size());
    return;
  }
  std::string software;
  GetServerSoftware(software);
  // For a library under a server whose software name contains NETSCAPE, the whole buffer is sent
  // as the body after a content-length header and the end of the header block.
  if (IsLibraryModule() && Contains(Upper(software), "NETSCAPE")) {
    WriteHeader("content-length", std::to_string(buffer.size()));
    ctx.HeaderSent = true;
    EndHeaders();
    WriteAll(*this, buffer.data(), buffer.size());
    return;
  }
  // The first blank line ends the collected header lines; without one the buffer is sent as it
  // stands, with no content-length.
  size_t p = buffer.find("\r\n\r\n");
  if (p == std::string::npos) {
    WriteAll(*this, buffer.data(), buffer.size());
    return;
  }
  // Header lines (with the CR LF ending the last), then content-length as the
  // last header line, the empty line and the body.
  WriteAll(*this, buffer.data(), p + 2);
  // Example: "A:1\r\n\r\nhello" has p = 3, so 5 bytes of header go out first and bodyLength is 12
  // - 7 = 5.
  size_t bodyLength = buffer.size() - (p + 4);
  WriteHeader("content-length", std::to_string(bodyLength));
  // Set before EndHeaders for the same reason as in CompleteAutoHeader; StatusLineDone is already
  // set by the request, so no second status line is written.
  ctx.HeaderSent = true;
  EndHeaders();
  WriteAll(*this, buffer.data() + p + 4, bodyLength);
}

void THttpEngine::FinishRequest() {
  TRequestContext& ctx = threadContext;
  for (const std::string& path : ctx.UploadedFiles)
    if (platform::FileExists(path)) platform::DeleteFile(path);
  ctx.UploadedFiles.clear();
}

void THttpEngine::ReadMultipartInput(std::string& data) {
  // The upload paths go into the calling thread's record, which is where FinishRequest later looks
  // to delete them.
  MultipartToUrlEncoded(data, TempDir, threadContext.UploadedFiles);
}

// ---------------------------------------------------------------------------
// Server-variable queries

void THttpEngine::AskVariable(const char* name, const char* fallback, std::string& value) {
  // VALUE is cleared first, so an engine that does not know the name leaves it empty, and the
  // fallback name is asked only when the first answer is empty.
  value.clear();
  GetVariable(name, value);
  if (value.empty() && fallback) GetVariable(fallback, value);
}

void THttpEngine::GetServerName(std::string& value) { AskVariable("SERVER NAME", nullptr, value); }
void THttpEngine::GetServerSoftware(std::string& value) { AskVariable("SERVER SOFTWARE", nullptr, value); }
void THttpEngine::GetGatewayInterface(std::string& value) { AskVariable("GATEWAY INTERFACE", nullptr, value); }
void THttpEngine::GetServerProtocol(std::string& value) {
  AskVariable("SERVER PROTOCOL", "REQUEST PROTOCOL", value);
}
void THttpEngine::GetServerPort(std::string& value) { AskVariable("SERVER PORT", nullptr, value); }
bool THttpEngine::IsServerPortSecure() {
  std::string value;
  AskVariable("SERVER PORT SECURE", nullptr, value);
  // Only the exact text "1" counts as secure; "true" or " 1" gives false.
  return value == "1";
}
void THttpEngine::GetRequestMethod(std::string& value) { AskVariable("REQUEST METHOD", nullptr, value); }
void THttpEngine::GetPathInfo(std::string& value) { AskVariable("PATH INFO", nullptr, value); }
void THttpEngine::GetPathTranslated(std::string& value) {
  AskVariable("PATH TRANSLATED", "DOCUMENT ROOT", value);
}
void THttpEngine::GetScriptName(std::string& value) { AskVariable("SCRIPT NAME", "EXECUTABLE PATH", value); }
void THttpEngine::GetQueryString(std::string& value) {
  AskVariable("QUERY STRING", nullptr, value);
  // A query string equal to kNotAvailable is returned as empty text.
  if (value == kNotAvailable) value.clear();
}
void THttpEngine::GetRemoteHost(std::string& value) { AskVariable("REMOTE HOST", nullptr, value); }
void THttpEngine::GetRemoteAddr(std::string& value) { AskVariable("REMOTE ADDR", "REMOTE ADDRESS", value); }
void THttpEngine::GetAuthType(std::string& value) { AskVariable("AUTH TYPE", "AUTHENTICATION METHOD", value); }
void THttpEngine::GetRemoteUser(std::string& value) { AskVariable("REMOTE USER", nullptr, value); }
void THttpEngine::GetRemoteIdent(std::string& value) { AskVariable("REMOTE IDENT", nullptr, value); }
void THttpEngine::GetContentType(std::string& value) { AskVariable("CONTENT TYPE", nullptr, value); }
int THttpEngine::GetContentLength() {
  std::string value;
  AskVariable("CONTENT LENGTH", nullptr, value);
  int n = 0;
  // A missing or non-numeric length, such as "12abc", gives 0.
  return TryParseInt(value, n) ? n : 0;
}
void THttpEngine::GetUrl(std::string& value) {
  AskVariable("URL", "HTTP_URL", value);
  // When both URL names are empty, the executable path is used instead.
  if (value.empty()) GetExecutablePath(value);
}
void THttpEngine::GetHttpUserAgent(std::string& value) { AskVariable("HTTP USER AGENT", "USER AGENT", value); }
void THttpEngine::GetHttpCookie(std::string& value) { AskVariable("HTTP COOKIE", nullptr, value); }
void THttpEngine::GetHttpReferer(std::string& value) { AskVariable("HTTP REFERER", "REFERER", value); }
void THttpEngine::GetExecutablePath(std::string& value) {
  AskVariable("EXECUTABLE PATH", "SCRIPT NAME", value);
}

// The base engine serves no request thread.
TRequestThread* THttpEngine::GetRequestThread() { return nullptr; }

// ---------------------------------------------------------------------------
// Output

void THttpEngine::WriteStatusLine() {
  std::string software;
  GetServerSoftware(software);
  software = Upper(software);
  // The comparison is made on upper-cased text, so "Apache/2" also suppresses the status line.
  if (Contains(software, "NETSCAPE")) return;
  if (Contains(software, "APACHE")) return;
  WriteLine("HTTP/1.1 200 OK");
}

void THttpEngine::WriteText(const std::string& text) {
  TRequestContext& ctx = threadContext;
  if (AutoHttpHeader && !ctx.HeaderSent &&
      (text.compare(0, 2, "\r\n") == 0 || StartsWithTag(text))) {
    ctx.HeaderSent = true;  // first, so the header lines below do not come back here
    WriteHeader("content-type", AutoContentType);
    // Each Expires value is 1000 days before the current time, so a cache treats the page as
    // already expired.
    if (NoCache) {
      const time_t day = 24 * 60 * 60;
      WriteHeader("Pragma", "no-cache");
      WriteHeader("Cache-Control", "no-cache");
      WriteHeader("Expires", FormatHttpDate(std::time(nullptr) - 1000 * day));
      WriteHeader("Document Expires", FormatHttpDate(std::time(nullptr) - 1000 * day));
    }
    EndHeaders();
  }
  // The base engine only collects output; it sends nothing itself, and empty text is never
  // appended.
  if (BufferedOutput && !ctx.DirectOutput && !text.empty()) ctx.OutputBuffer += text;
}

void THttpEngine::WriteData(const void* buffer, int count) {
  TRequestContext& ctx = threadContext;
  if (AutoHttpHeader && !ctx.HeaderSent) {
    std::string type = AutoContentType;
    // ImageKind 2 gives image/gif, 1 gives image/jpeg, and any other value gives AutoContentType.
    if (ctx.ImageKind == 2)
      type = "image/gif";
    else if (ctx.ImageKind == 1)
      type = "image/jpeg";
    WriteHeader("content-type", type);
    ctx.HeaderSent = true;
    EndHeaders();
  }
  if (BufferedOutput && !ctx.DirectOutput && count > 0)
    ctx.OutputBuffer.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
}

int THttpEngine::ReadData(void*, int) { return 0; }

void THttpEngine::WriteHeader(const std::string& name, const std::string& value) {
  TRequestContext& ctx = threadContext;
  if (AutoHttpHeader && !ctx.StatusLineDone) {
    ctx.StatusLineDone = true;
    // A redirect (a first header whose name is part of "LOCATION") goes
    // without a status line.
    std::string upper = Upper(name);
    // The name counts as a redirect when it is a part of "LOCATION": "Location" and even "loc"
    // skip the status line, while "Content-Type" and an empty name get one.
    if (upper.empty() || std::string("LOCATION").find(upper) == std::string::npos) WriteStatusLine();
  }
  // CR and LF in NAME or VALUE become blanks, so "a\r\nb" is written as one header line "a  b".
  WriteText(OneLine(name) + ":" + OneLine(value) + "\r\n");
}

void THttpEngine::EndHeaders() { WriteText("\r\n"); }

void THttpEngine::WriteLine(const std::string& text) { WriteText(text + "\r\n"); }

// ---------------------------------------------------------------------------
// Locks

TLockHandle THttpEngine::CreateLock() { return new platform::RecursiveLock(); }
void THttpEngine::EnterLock(TLockHandle handle) {
  // A null handle is ignored by EnterLock and LeaveLock alike.
  if (handle) handle->lock();
}
void THttpEngine::LeaveLock(TLockHandle handle) {
  if (handle) handle->unlock();
}
void THttpEngine::FreeLock(TLockHandle handle) { delete handle; }

// ---------------------------------------------------------------------------
// Log and process end

std::string THttpEngine::LogFilePath() {
  std::string module = OwnModuleName();
  std::string moduleDir = DirectoryOf(module);
  // An absolute CGI_LOG_DIR is used as given, a relative one lies below the module's directory,
  // and with none set the directory is "Log" beside the module.
  std::string dir = GetEnvVar("CGI_LOG_DIR");
  if (dir.empty())
    dir = moduleDir + "/Log";
  else if (dir[0] != '/')
    dir = moduleDir + "/" + dir;  // a relative directory lies below the module's
  // When the directory neither exists nor can be created, the log goes into the module's own
  // directory.
  if (!platform::FileExists(dir) && !platform::DirectoryExists(dir) && !platform::CreateDirectories(dir))
    dir = moduleDir;
  return BuildFilePath(module, dir, false, LastComponent(module), false, "Log");
}

void THttpEngine::WriteLog(const std::string& message) {
  try {
    std::string path = LogFilePath();
    time_t now = std::time(nullptr);
    // A line reads as the date, the time, ",  ", the request id (0 outside a request), " : " and
    // the message with its control characters blanked.
    std::string line = platform::FormatShortDate(now) + " " + platform::FormatLongTime(now) + ",  " +
                       std::to_string(threadContext.RequestId) + " : " + LogSafe(message) + "\r\n";
    // Opened shared for every line and appended with one write, so several
    // processes can log into the same file.
    platform::File file;
    if (!file.Open(path, platform::File::Mode::Append)) return;
    file.Write(line);
  } catch (...) {
    // The log never fails towards its caller.
  }
}

void THttpEngine::EndProcess() {
  // In a library build this returns at once: no component is freed and the process does not exit.
  if (IsLibraryModule()) return;
  for (;;) {
    platform::TComponent* last = nullptr;
    {
      std::lock_guard<std::mutex> g(applicationLock);
      auto& list = ApplicationComponents();
      if (list.empty()) break;
      // Each component is taken off the list under the lock but deleted outside it, so a
      // destructor may call RemoveApplicationComponent without deadlocking on applicationLock.
      last = list.back();
      list.pop_back();
    }
    try {
      // A failing destructor is ignored so that the remaining components are still freed before
      // the exit.
      delete last;
    } catch (...) {
    }
  }
  platform::EndProcess(0);
}

// ---------------------------------------------------------------------------
// Field names

std::vector<std::string> FieldNamesFromText(const std::string& text) {
  std::vector<std::string> names;
  std::string previous;
  size_t pos = 0;
  // One past the end stands for a final "&", so the last pair is read even without a trailing
  // separator.
  const size_t end = text.size() + 1;  // text + "&"
  while (pos < end) {
    size_t amp = text.find('&', pos);
    if (amp == std::string::npos) amp = text.size();
    size_t eq = text.find('=', pos);
    // A part with no "=" before its "&" is skipped and leaves PREVIOUS unchanged; "a=1&x&a=2"
    // lists "a" once.
    if (eq != std::string::npos && eq < amp) {
      std::string name = UrlDecode(text.substr(pos, eq - pos));
      // Only an immediate repeat is dropped: "a=1&a=2&b=3&a=4" gives a, b, a.
      if (name != previous) names.push_back(name);
      previous = std::move(name);
    }
    pos = amp + 1;
  }
  return names;
}

// ---------------------------------------------------------------------------
// Free routines on the calling thread's engine

void WriteText(const std::string& text) {
  if (THttpEngine* e = CurrentEngine()) e->WriteText(text);
}
void WriteLine(const std::string& text) {
  if (THttpEngine* e = CurrentEngine()) e->WriteLine(text);
}
void WriteData(const void* buffer, int count) {
  if (THttpEngine* e = CurrentEngine()) e->WriteData(buffer, count);
}
int ReadData(void* buffer, int count) {
  if (THttpEngine* e = CurrentEngine()) return e->ReadData(buffer, count);
  return 0;
}
void WriteHeader(const std::string& name, const std::string& value) {
  if (THttpEngine* e = CurrentEngine()) e->WriteHeader(name, value);
}
void GetVariable(const std::string& name, std::string& value) {
  // Cleared before the lookup, so without a current engine VALUE comes back empty.
  value.clear();
  if (THttpEngine* e = CurrentEngine()) e->GetVariable(name, value);
}
void ExtractFormField(const std::string& name, const std::string& defaultValue, std::string& value) {
  if (THttpEngine* e = CurrentEngine())
    e->ExtractFormField(name, defaultValue, value);
  else
    value = defaultValue;
}
void GetQueryString(std::string& value) {
  value.clear();
  if (THttpEngine* e = CurrentEngine()) e->GetQueryString(value);
}
void GetHttpCookie(std::string& value) {
  value.clear();
  if (THttpEngine* e = CurrentEngine()) e->GetHttpCookie(value);
}
void GetExecutablePath(std::string& value) {
  value.clear();
  if (THttpEngine* e = CurrentEngine()) e->GetExecutablePath(value);
}
void GetHttpUserAgent(std::string& value) {
  value.clear();
  if (THttpEngine* e = CurrentEngine()) e->GetHttpUserAgent(value);
}
// Read by the next WriteData that writes the automatic header; it applies to the calling thread
// only.
void SetImageKind(int kind) { threadContext.ImageKind = kind; }
std::vector<std::string> GetFormFieldNames() {
  if (THttpEngine* e = CurrentEngine()) return e->GetFormFieldNames();
  return {};
}

std::string GetVariable(const std::string& name) {
  std::string value;
  GetVariable(name, value);
  return value;
}
std::string ExtractFormField(const std::string& name, const std::string& defaultValue) {
  std::string value;
  ExtractFormField(name, defaultValue, value);
  return value;
}

// ---------------------------------------------------------------------------
// Start of the engine core

void InstallEngineHooks() {
  // Each hook calls the free routine, which looks up the calling thread's engine at call time, so
  // the hooks can be installed before any engine exists.
  EngineHooks.WriteText = [](const std::string& text) { WriteText(text); };
  EngineHooks.WriteLine = [](const std::string& text) { WriteLine(text); };
  EngineHooks.WriteData = [](const void* buffer, int count) { WriteData(buffer, count); };
  EngineHooks.ReadData = [](void* buffer, int count) { return ReadData(buffer, count); };
  EngineHooks.WriteHeader = [](const std::string& name, const std::string& value) { WriteHeader(name, value); };
  EngineHooks.GetVariable = [](const std::string& name, std::string& value) { GetVariable(name, value); };
  EngineHooks.ExtractFormField = [](const std::string& name, const std::string& defaultValue,
                                    std::string& value) { ExtractFormField(name, defaultValue, value); };
  EngineHooks.GetQueryString = [](std::string& value) { GetQueryString(value); };
  EngineHooks.GetHttpCookie = [](std::string& value) { GetHttpCookie(value); };
  EngineHooks.GetExecutablePath = [](std::string& value) { GetExecutablePath(value); };
  EngineHooks.GetHttpUserAgent = [](std::string& value) { GetHttpUserAgent(value); };
  EngineHooks.SetImageKind = [](int kind) { SetImageKind(kind); };
}

void StartEngineCore() {
  InstallEngineHooks();
  // Seeded here so that RunRequest's random request ids differ between runs; only the calling
  // thread's record has its id reset.
  platform::SeedRandomFromClock();
  threadContext.RequestId = 0;
}

}  // namespace torvex
