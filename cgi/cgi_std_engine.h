// The standard CGI engine (RFC 3875): server variables from the process
// environment, the body from standard input, the response to standard output,
// one request per process. The unit start-up opens the standard streams before
// the application makes its windows; CreateWithSettings then serves the request.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/http_engine.h"
#include "platform/byte_stream.h"

namespace torvex {

class TCGIStdEngine;

// Where a request's body comes from or its response goes to: raw bytes, no
// character or line-end translation.
class TByteStream {
 public:
  virtual ~TByteStream() = default;
  // Up to N bytes: the count, 0 at the end, negative on a failure.
  virtual long Read(void* buffer, size_t n) = 0;
  // All N bytes, or false.
  virtual bool Write(const void* buffer, size_t n) = 0;
};

// A byte stream over a file descriptor (standard input or output); an owned
// descriptor is closed when the stream is released.
class TFdByteStream : public TByteStream {
 public:
  TFdByteStream(int fd, bool owned) : stream_(fd, owned) {}
  long Read(void* buffer, size_t n) override { return stream_.Read(buffer, n); }
  bool Write(const void* buffer, size_t n) override { return stream_.Write(buffer, n); }
  platform::FdStream& Stream() { return stream_; }

 private:
  platform::FdStream stream_;
};

// This unit's members of the per-thread request record.
struct TCgiRequestContext {
  std::string CgiRequestFile;                            // exchange request file (resident server)
  std::unique_ptr<TByteStream> CgiOutput;                // where the response goes
  std::unique_ptr<TByteStream> CgiInput;                 // where the body comes from
  std::optional<std::vector<std::string>> CgiEnvironment;  // NAME=VALUE lines captured from a front process
  std::string CgiFormInput;                              // the form input, url-encoded
  std::string CgiExchangeId;                             // four hex digits naming the exchange files
  TRequestThread* CgiRequestThread = nullptr;            // request thread serving this request
  long long CgiBodyRead = 0;                             // body bytes taken so far
};

// The calling thread's CGI request record.
TCgiRequestContext& CgiRequestContext();

// A text that is not a decimal integer where one is required.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Entry points of the resident server (filled by its unit; empty until then).
// Without them a process started with ServerMode serves its request itself.
struct TCgiResidentServerHooks {
  std::function<void()> CleanUpStale;        // start-up: stale server and left-over exchange files
  std::function<void()> OpenServerFile;      // start-up of the server process
  std::function<void()> HandOverIfRunning;   // start-up of a front: hand over when a server runs
  std::function<std::string()> ExchangeBaseName;
  std::function<void(TCGIStdEngine* engine)> StartPolling;  // construction in the server process
  std::function<void(TCGIStdEngine* engine, const std::string& exchangeName)> ServeHandedOver;
  std::function<void(TCGIStdEngine* engine, const std::string& exchangeName)> HandOver;
};
extern TCgiResidentServerHooks CgiResidentServerHooks;

// Unit start-up of the standard CGI engine: decides whether this process is
// the resident server and, in a process started by the web server, opens the
// standard input and output. Call once from main before the application makes
// its main object (after StartEngineCore).
void CgiStdEngineStartUp(int argc, const char* const* argv);

// The process is the resident standard CGI server (decided at start-up).
bool IsCgiServerProcess();
// The command-line arguments seen at start-up (without the program name).
const std::vector<std::string>& CgiCommandLine();
// The TCGIStdEngine constructed last, or null.
TCGIStdEngine* CgiStdEngineInstance();

class TCGIStdEngine : public THttpEngine {
 public:
  explicit TCGIStdEngine(platform::TComponent* owner = nullptr);
  ~TCGIStdEngine() override;

  // Makes an engine with SETTINGS (settings and the four events) and serves
  // the request at once when the process belongs to this interface: in
  // NormalMode with AUTOTERMINATE the process ends inside this call.
  static TCGIStdEngine* CreateWithSettings(platform::TComponent* owner, const THttpEngineSettings& settings,
                                           bool autoTerminate, bool forceServerMode);

  // Does this process serve the standard CGI interface (no instance needed).
  static bool ClassIsCurrentInterface();

  bool AutoTerminate = false;
  bool ForceServerMode = false;
  std::atomic<bool> FirstRequestPending{true};

  void ExecuteRequest() override;
  void FinishRequest() override;
  TRequestThread* GetRequestThread() override;
  void WriteStatusLine() override;
  void WriteText(const std::string& text) override;
  void WriteData(const void* buffer, int count) override;
  int ReadData(void* buffer, int count) override;
  void EndHeaders() override;
  void GetVariable(const std::string& name, std::string& value) override;
  void ExtractFormField(const std::string& name, const std::string& defaultValue, std::string& value) override;
  std::vector<std::string> GetFormFieldNames() override;
  bool IsCurrentInterface() override { return ClassIsCurrentInterface(); }

  // The request's form input as url-encoded text: the query string, the body,
  // or the multipart reader's output.
  std::string ReadFormInput();
  // Serves the request (NormalMode) or hands it to the resident server.
  void DispatchRequest(const std::string& exchangeName);

 private:
  void ServeIfInForce();
  bool Direct() const;
  void Put(const void* data, size_t n);
};

}  // namespace torvex
