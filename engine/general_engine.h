// The general engine: the one engine component an application holds. When its
// owner has finished loading it picks the server interface that started the
// process, creates the matching engine with a copy of its settings and events,
// and from then on forwards the application's calls to the engine serving the
// calling thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/http_engine.h"
#include "platform/component.h"
#include "platform/process.h"

namespace torvex {

class TGeneralHttpEngine;

// Server-library events, handed to the server-library engine when one exists.
using THttpExtensionVersionEvent =
    std::function<void(TGeneralHttpEngine* sender, uint32_t& requestVersion, std::string& requestDesc,
                       bool& resultValue)>;
using THttpFilterProcEvent = std::function<void(TGeneralHttpEngine* sender, void* pfc, uint32_t notificationType,
                                                void* pvNotification, uint32_t& resultValue)>;
using THttpFilterVersionEvent =
    std::function<void(TGeneralHttpEngine* sender, uint32_t& serverFilterVersion, uint32_t& filterVersion,
                       std::string& filterDesc, uint32_t& flags, bool& resultValue)>;

// Makes a CGI engine (standard or Windows CGI) with SETTINGS; it may serve the
// request, and end the process, before it returns.
using TCgiEngineFactory = THttpEngine* (*)(platform::TComponent* owner, const THttpEngineSettings& settings,
                                            bool cgiAutoTerminate, bool forceServerMode);

// The engines an interface unit has made available; each unit fills its entry
// at start-up. An empty entry means the interface is not built into this program.
struct TEngineFactories {
  TCgiEngineFactory StdCgi = nullptr;
  TCgiEngineFactory WinCgi = nullptr;
};
extern TEngineFactories EngineFactories;

class TGeneralHttpComponent : public platform::TComponent {
 public:
  using platform::TComponent::TComponent;
};

class TGeneralHttpEngine : public TGeneralHttpComponent {
 public:
  explicit TGeneralHttpEngine(platform::TComponent* owner = nullptr);

  // Settings. Those marked "passed on" also reach the calling thread's engine
  // when set while one serves it.
  const std::string& AutoContentType() const { return settings_.AutoContentType; }
  void SetAutoContentType(const std::string& v);                  // passed on
  bool AutoHttpHeader() const { return settings_.AutoHttpHeader; }
  void SetAutoHttpHeader(bool v);                                 // passed on
  bool AutoReadInput() const { return settings_.AutoReadInput; }
  void SetAutoReadInput(bool v);                                  // passed on
  int AutoReadLimit() const { return settings_.AutoReadLimit; }
  void SetAutoReadLimit(int v);                                   // passed on
  bool BufferedOutput() const { return settings_.BufferedOutput; }
  void SetBufferedOutput(bool v);                                 // passed on
  const std::string& TempDir() const { return settings_.TempDir; }
  void SetTempDir(const std::string& v);                          // passed on
  TCGIMode CGIMode() const { return settings_.CGIMode; }
  void SetCGIMode(TCGIMode v) { settings_.CGIMode = v; }
  bool CgiAutoTerminate() const { return cgiAutoTerminate_; }
  void SetCgiAutoTerminate(bool v) { cgiAutoTerminate_ = v; }
  const std::string& SessionName() const { return settings_.SessionName; }
  void SetSessionName(const std::string& v);                      // passed on
  bool NoCache() const { return settings_.NoCache; }
  void SetNoCache(bool v);                                        // passed on

  void SetOnExecRequest(TExecRequestEvent e);                     // passed on
  void SetOnFirstExecRequest(TFirstExecRequestEvent e);           // passed on
  void SetOnLastExecRequest(TLastExecRequestEvent e);             // passed on
  void SetOnRequestError(TRequestErrorEvent e);                   // passed on
  const THttpEngineSettings& Settings() const { return settings_; }

  THttpExtensionVersionEvent OnIsapiExtensionVersion;
  THttpFilterProcEvent OnIsapiFilterProc;
  THttpFilterVersionEvent OnIsapiFilterVersion;

  // The engines made when loading ended (none before); owned by this
  // component's owner.
  THttpEngine* StdEngine = nullptr;
  THttpEngine* WinEngine = nullptr;
  THttpEngine* IsapiEngine = nullptr;
  THttpEngine* NsapiEngine = nullptr;

  // Chooses and creates the engines (see the implementation).
  void Loaded() override;
  // Where Loaded learns the program's command-line arguments.
  std::vector<std::string> (*ArgumentsSource)() = platform::ProgramArguments;

  // Forwarded to the calling thread's engine; without one, queries give empty
  // text, false or 0 and writes do nothing.
  virtual void GetServerName(std::string& value);
  virtual void GetServerSoftware(std::string& value);
  virtual void GetGatewayInterface(std::string& value);
  virtual void GetServerProtocol(std::string& value);
  virtual void GetServerPort(std::string& value);
  virtual bool IsServerPortSecure();
  virtual void GetRequestMethod(std::string& value);
  virtual void GetPathInfo(std::string& value);
  virtual void GetPathTranslated(std::string& value);
  virtual void GetScriptName(std::string& value);
  virtual void GetQueryString(std::string& value);
  virtual void GetRemoteHost(std::string& value);
  virtual void GetRemoteAddr(std::string& value);
  virtual void GetAuthType(std::string& value);
  virtual void GetRemoteUser(std::string& value);
  virtual void GetRemoteIdent(std::string& value);
  virtual void GetContentType(std::string& value);
  virtual int GetContentLength();
  virtual void GetUrl(std::string& value);
  virtual void GetHttpUserAgent(std::string& value);
  virtual void GetHttpCookie(std::string& value);
  virtual void GetHttpReferer(std::string& value);
  virtual void GetExecutablePath(std::string& value);
  virtual void WriteText(const std::string& text);
  virtual void WriteData(const void* buffer, int count);
  virtual void WriteHeader(const std::string& name, const std::string& value);
  virtual int ReadData(void* buffer, int count);
  virtual void EndHeaders();
  virtual void GetVariable(const std::string& name, std::string& value);
  virtual void ExtractFormField(const std::string& name, const std::string& defaultValue, std::string& value);
  virtual std::vector<std::string> GetFormFieldNames();
  virtual TLockHandle CreateLock();
  virtual void EnterLock(TLockHandle handle);
  virtual void LeaveLock(TLockHandle handle);
  virtual void FreeLock(TLockHandle handle);

 private:
  template <typename F>
  void PassOn(F&& apply);

  THttpEngineSettings settings_;
  bool cgiAutoTerminate_ = true;
};

}  // namespace torvex
