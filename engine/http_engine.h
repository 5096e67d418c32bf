// The abstract request engine: settings shared by every server interface, the
// per-thread request record, the driver of one request (RunRequest), the rules
// for the response header (automatic header, status line, no-cache headers),
// buffered output with a content length, the server-variable queries, the
// engine log, locks, the end of a CGI process, and the free routines through
// which applications and the HTTP utilities reach the calling thread's engine.
#pragma once
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/sync.h"

namespace torvex {

class THttpEngine;

// NormalMode: one request per process. ServerMode, ServerThreadMode: the
// resident server; inside a server library ServerMode serialises requests.
enum TCGIMode { NormalMode, ServerMode, ServerThreadMode };

using TExecRequestEvent = std::function<void(THttpEngine* sender)>;
using TFirstExecRequestEvent = std::function<void(THttpEngine* sender)>;
using TLastExecRequestEvent = std::function<void(THttpEngine* sender)>;
using TRequestErrorEvent = std::function<void(THttpEngine* sender, const std::exception& errorReason)>;

// Every setting and event of an engine, with the initial values. An engine is
// one of these, so settings travel between engines (the general engine hands
// its own to the concrete engine it makes) by plain assignment.
struct THttpEngineSettings {
  std::string AutoContentType = "text/html";
  bool AutoReadInput = true;
  int AutoReadLimit = 10000;
  bool AutoHttpHeader = true;
  bool BufferedOutput = false;
  TCGIMode CGIMode = NormalMode;
  std::string SessionName;
  std::string TempDir;
  bool NoCache = false;
  TExecRequestEvent OnExecRequest;
  TFirstExecRequestEvent OnFirstExecRequest;
  TLastExecRequestEvent OnLastExecRequest;
  TRequestErrorEvent OnRequestError;
};

// Base of the objects that serve a request on a thread of their own (the
// resident server's request threads). GetRequestThread answers one or none.
class TRequestThread {
 public:
  virtual ~TRequestThread() = default;
};

// The per-thread record of the request in progress. Other units keep their own
// per-thread members in structs of their own.
struct TRequestContext {
  THttpEngine* CurrentEngine = nullptr;
  std::vector<std::string> UploadedFiles;  // temporary files of this request's uploads
  bool HeaderSent = false;                 // the header block has been ended
  bool StatusLineDone = false;             // the status-line decision is taken
  int RequestId = 0;                       // 0 between requests, else 0..999
  int ImageKind = 0;                       // 0 none, 1 JPEG, 2 GIF
  std::string OutputBuffer;                // the collected response while buffering
  bool DirectOutput = false;               // output goes to the server at once
};

// The calling thread's request record.
TRequestContext& RequestContext();

// Handle of a lock made by CreateLock.
using TLockHandle = platform::RecursiveLock*;

class THttpEngine : public platform::TComponent, public THttpEngineSettings {
 public:
  explicit THttpEngine(platform::TComponent* owner = nullptr);
  ~THttpEngine() override;

  // Copies every setting and event from SETTINGS.
  void AssignSettings(const THttpEngineSettings& settings) {
    static_cast<THttpEngineSettings&>(*this) = settings;
  }
  const THttpEngineSettings& Settings() const { return *this; }

  // Outside a designer: when this engine serves the process's interface and
  // has an owner, it becomes the calling thread's engine.
  void Loaded() override;

  // The virtual operations, in slot order.
  virtual void ExecuteRequest() = 0;                                    // 1
  virtual void FinishRequest();                                         // 2
  virtual void ReadMultipartInput(std::string& data);                   // 3
  virtual void GetServerName(std::string& value);                       // 4
  virtual void GetServerSoftware(std::string& value);                   // 5
  virtual void GetGatewayInterface(std::string& value);                 // 6
  virtual void GetServerProtocol(std::string& value);                   // 7
  virtual void GetServerPort(std::string& value);                       // 8
  virtual bool IsServerPortSecure();                                    // 9
  virtual void GetRequestMethod(std::string& value);                    // 10
  virtual void GetPathInfo(std::string& value);                         // 11
  virtual void GetPathTranslated(std::string& value);                   // 12
  virtual void GetScriptName(std::string& value);                       // 13
  virtual void GetQueryString(std::string& value);                      // 14
  virtual void GetRemoteHost(std::string& value);                       // 15
  virtual void GetRemoteAddr(std::string& value);                       // 16
  virtual void GetAuthType(std::string& value);                         // 17
  virtual void GetRemoteUser(std::string& value);                       // 18
  virtual void GetRemoteIdent(std::string& value);                      // 19
  virtual void GetContentType(std::string& value);                      // 20
  virtual int GetContentLength();                                       // 21
  virtual void GetUrl(std::string& value);                              // 22
  virtual void GetHttpUserAgent(std::string& value);                    // 23
  virtual void GetHttpCookie(std::string& value);                       // 24
  virtual void GetHttpReferer(std::string& value);                      // 25
  virtual void GetExecutablePath(std::string& value);                   // 26
  virtual TRequestThread* GetRequestThread();                           // 27
  virtual void WriteStatusLine();                                       // 28
  virtual void WriteText(const std::string& text);                      // 29
  virtual void WriteData(const void* buffer, int count);                // 30
  virtual int ReadData(void* buffer, int count);                        // 31
  virtual void WriteHeader(const std::string& name, const std::string& value);  // 32
  virtual void EndHeaders();                                            // 33
  virtual void GetVariable(const std::string& name, std::string& value) = 0;    // 34
  virtual void ExtractFormField(const std::string& name, const std::string& defaultValue,
                                std::string& value) = 0;                // 35
  virtual std::vector<std::string> GetFormFieldNames() = 0;             // 36
  virtual TLockHandle CreateLock();                                     // 37
  virtual void EnterLock(TLockHandle handle);                           // 38
  virtual void LeaveLock(TLockHandle handle);                           // 39
  virtual void FreeLock(TLockHandle handle);                            // 40
  virtual bool IsCurrentInterface() = 0;                                // 41

  // Runs one request on the calling thread: prepares the request record,
  // ExecuteRequest, the automatic header, error report, buffered flush,
  // FinishRequest.
  void RunRequest();
  // This engine serves the calling thread from now on.
  void MakeCurrent();
  // WriteText of TEXT and CR LF.
  void WriteLine(const std::string& text);
  // With AutoHttpHeader on and no header written yet: the content-type header
  // and the end of the header block (no status-line or no-cache extras beyond
  // the usual rules). Used at the end of every request, and by applications
  // about to send text that may not begin with "<".
  void CompleteAutoHeader();
  // The request's body was larger than AutoReadLimit, so the engine did not
  // read it and the form reached the application without its fields.
  bool FormInputRefused();

  // Appends one line to the engine log; never fails towards the caller.
  static void WriteLog(const std::string& message);
  // The log file WriteLog appends to now (CGI_LOG_DIR, else Log beside the module).
  static std::string LogFilePath();
  // Ends a CGI process: frees the application's components, last first, and
  // exits with code 0. Does nothing in a library build.
  static void EndProcess();

 private:
  void SendBuffer();
  void AskVariable(const char* name, const char* fallback, std::string& value);
};

// The calling thread's engine, or null.
THttpEngine* CurrentEngine();

// Field names of url-encoded TEXT in order of appearance; a name repeated at
// once is listed once.
std::vector<std::string> FieldNamesFromText(const std::string& text);

// Fills EngineHooks with the free routines below.
void InstallEngineHooks();
// Start of the engine core, called once from main (or a library's load hook)
// before any engine exists: hooks, random generator, the main thread's record.
void StartEngineCore();

// True in the library build of the program (set by its load hook).
bool IsLibraryModule();
void SetLibraryModule(bool isLibrary);

// The application's top-level components (its windows), freed by EndProcess
// from the last added to the first.
void AddApplicationComponent(platform::TComponent* component);
void RemoveApplicationComponent(platform::TComponent* component);

// Free routines: each acts on the calling thread's CurrentEngine; without one
// writes do nothing, reads give empty text, the default or 0.
void WriteText(const std::string& text);
void WriteLine(const std::string& text);
void WriteData(const void* buffer, int count);
int ReadData(void* buffer, int count);
void WriteHeader(const std::string& name, const std::string& value);
void GetVariable(const std::string& name, std::string& value);
void ExtractFormField(const std::string& name, const std::string& defaultValue, std::string& value);
void GetQueryString(std::string& value);
void GetHttpCookie(std::string& value);
void GetExecutablePath(std::string& value);
void GetHttpUserAgent(std::string& value);
void SetImageKind(int kind);
std::vector<std::string> GetFormFieldNames();

// A decimal integer (leading blanks and a sign allowed); false for anything else.
bool TryStrToInt(const std::string& text, int& value);

// Convenience forms that return the text.
std::string GetVariable(const std::string& name);
std::string ExtractFormField(const std::string& name, const std::string& defaultValue);

}  // namespace torvex
