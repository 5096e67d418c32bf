/*
 * Routes HTTP gateway calls from the application to whichever engine is current, and chooses which
 * engines to create when the component is loaded. Each setting goes both to the component's own
 * copy and to the current engine, and engines created later receive that copy. Loaded inspects the
 * environment and the arguments source to ask the registered standard-CGI or Windows-CGI factory
 * for an engine. With no current engine, forwarding calls leave their outputs unchanged or return
 * 0, null, false, an empty list or the given default.
 */
#include "engine/general_engine.h"

#include "httputil/form_decoding.h"
#include "httputil/http_helpers.h"

namespace torvex {

// Loaded skips an engine whose factory slot here is null.
TEngineFactories EngineFactories;

TGeneralHttpEngine::TGeneralHttpEngine(platform::TComponent* owner) : TGeneralHttpComponent(owner) {
  // Stored directly in settings_, which the engine factories in Loaded receive.
  settings_.SessionName = "DefaultSession";
}

// Applies the change to settings_ first, then to the current engine through its
// THttpEngineSettings part, so each setter below keeps the two equal.
template <typename F>
void TGeneralHttpEngine::PassOn(F&& apply) {
  apply(settings_);
  if (THttpEngine* e = CurrentEngine()) {
    THttpEngineSettings& target = *e;
    apply(target);
  }
}

void TGeneralHttpEngine::SetAutoContentType(const std::string& v) {
  PassOn([&](THttpEngineSettings& s) { s.AutoContentType = v; });
}
void TGeneralHttpEngine::SetAutoHttpHeader(bool v) {
  PassOn([&](THttpEngineSettings& s) { s.AutoHttpHeader = v; });
}
void TGeneralHttpEngine::SetAutoReadInput(bool v) {
  PassOn([&](THttpEngineSettings& s) { s.AutoReadInput = v; });
}
void TGeneralHttpEngine::SetAutoReadLimit(int v) {
  PassOn([&](THttpEngineSettings& s) { s.AutoReadLimit = v; });
}
void TGeneralHttpEngine::SetBufferedOutput(bool v) {
  PassOn([&](THttpEngineSettings& s) { s.BufferedOutput = v; });
}
void TGeneralHttpEngine::SetTempDir(const std::string& v) {
  PassOn([&](THttpEngineSettings& s) { s.TempDir = v; });
}
void TGeneralHttpEngine::SetSessionName(const std::string& v) {
  PassOn([&](THttpEngineSettings& s) { s.SessionName = v; });
}
void TGeneralHttpEngine::SetNoCache(bool v) {
  PassOn([&](THttpEngineSettings& s) { s.NoCache = v; });
}
void TGeneralHttpEngine::SetOnExecRequest(TExecRequestEvent e) {
  PassOn([&](THttpEngineSettings& s) { s.OnExecRequest = e; });
}
void TGeneralHttpEngine::SetOnFirstExecRequest(TFirstExecRequestEvent e) {
  PassOn([&](THttpEngineSettings& s) { s.OnFirstExecRequest = e; });
}
void TGeneralHttpEngine::SetOnLastExecRequest(TLastExecRequestEvent e) {
  PassOn([&](THttpEngineSettings& s) { s.OnLastExecRequest = e; });
}
void TGeneralHttpEngine::SetOnRequestError(TRequestErrorEvent e) {
  PassOn([&](THttpEngineSettings& s) { s.OnRequestError = e; });
}

// Works on a copy and upper-cases only ASCII a to z, so "Win", "win" and "WIN" all match; for
// example "CGI/1.3a (Win95)" contains WIN.
static bool ContainsWin(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text.find("WIN") != std::string::npos;
}

void TGeneralHttpEngine::Loaded() {
  TGeneralHttpComponent::Loaded();
  if (Designing()) return;
  // The engines belong to the application's window, like this component.
  platform::TComponent* owner = Owner();

  if (IsLibraryModule()) {
    // Inside a web server the server-library engines serve; they are not part
    // of this build yet. Each gets one line here when it lands.
    return;
  }

  const std::string software = GetEnvVar("SERVER_SOFTWARE");
  // When both are empty, server mode is forced: both engine branches below run, and each factory
  // receives true.
  const bool forceServerMode = software.empty() && ArgumentsSource().empty();

  // The standard engine is chosen when none is current and either the mode is forced or
  // SERVER_SOFTWARE is set with a CGI_VERSION lacking WIN. For example, "CGI/1.1" picks it, but
  // "CGI/1.2 (Win)" does not.
  if (!CurrentEngine() && (forceServerMode || (!software.empty() && !ContainsWin(GetEnvVar("CGI_VERSION"))))) {
    if (EngineFactories.StdCgi)
      StdEngine = EngineFactories.StdCgi(owner, settings_, cgiAutoTerminate_, forceServerMode);
  }
  // Runs when no engine is current after the step above, or in forced mode even when one is, so
  // forced mode asks both factories.
  if (!CurrentEngine() || forceServerMode) {
    // The Windows CGI engine, once built, registers its factory and is made here.
    if (EngineFactories.WinCgi)
      WinEngine = EngineFactories.WinCgi(owner, settings_, cgiAutoTerminate_, forceServerMode);
  }
}

// Forwarding. The application calls these from its request events, where the
// serving engine is always current.
#define TORVEX_FORWARD_TEXT(Name)                                    \
  void TGeneralHttpEngine::Name(std::string& value) {                \
    if (THttpEngine* e = CurrentEngine()) e->Name(value);            \
  }
// Each expansion fills VALUE from the current engine and leaves it untouched when there is none.
TORVEX_FORWARD_TEXT(GetServerName)
TORVEX_FORWARD_TEXT(GetServerSoftware)
TORVEX_FORWARD_TEXT(GetGatewayInterface)
TORVEX_FORWARD_TEXT(GetServerProtocol)
TORVEX_FORWARD_TEXT(GetServerPort)
TORVEX_FORWARD_TEXT(GetRequestMethod)
TORVEX_FORWARD_TEXT(GetPathInfo)
TORVEX_FORWARD_TEXT(GetPathTranslated)
TORVEX_FORWARD_TEXT(GetScriptName)
TORVEX_FORWARD_TEXT(GetRemoteHost)
TORVEX_FORWARD_TEXT(GetRemoteAddr)
TORVEX_FORWARD_TEXT(GetAuthType)
TORVEX_FORWARD_TEXT(GetRemoteIdent)
TORVEX_FORWARD_TEXT(GetContentType)
TORVEX_FORWARD_TEXT(GetUrl)
TORVEX_FORWARD_TEXT(GetHttpUserAgent)
TORVEX_FORWARD_TEXT(GetHttpCookie)
TORVEX_FORWARD_TEXT(GetHttpReferer)
TORVEX_FORWARD_TEXT(GetExecutablePath)
#undef TORVEX_FORWARD_TEXT

bool TGeneralHttpEngine::IsServerPortSecure() {
  THttpEngine* e = CurrentEngine();
  return e && e->IsServerPortSecure();
}

void TGeneralHttpEngine::GetQueryString(std::string& value) {
  if (THttpEngine* e = CurrentEngine()) e->GetQueryString(value);
  // Applied even with no engine: an engine's kNotAvailable answer, or a caller's value already
  // equal to it, becomes empty.
  if (value == kNotAvailable) value.clear();
}

void TGeneralHttpEngine::GetRemoteUser(std::string& value) {
  // Read through GetVariable under the name "Remote User" rather than through a dedicated engine
  // getter.
  if (THttpEngine* e = CurrentEngine()) e->GetVariable("Remote User", value);
}

int TGeneralHttpEngine::GetContentLength() {
  // Any exception from the engine reads as 0, the same as an empty body.
  try {
    THttpEngine* e = CurrentEngine();
    return e ? e->GetContentLength() : 0;
  } catch (...) {
    return 0;
  }
}

void TGeneralHttpEngine::WriteText(const std::string& text) {
  if (THttpEngine* e = CurrentEngine()) e->WriteText(text);
}
void TGeneralHttpEngine::WriteData(const void* buffer, int count) {
  if (THttpEngine* e = CurrentEngine()) e->WriteData(buffer, count);
}
void TGeneralHttpEngine::WriteHeader(const std::string& name, const std::string& value) {
  if (THttpEngine* e = CurrentEngine()) e->WriteHeader(name, value);
}
int TGeneralHttpEngine::ReadData(void* buffer, int count) {
  THttpEngine* e = CurrentEngine();
  return e ? e->ReadData(buffer, count) : 0;
}
void TGeneralHttpEngine::EndHeaders() {
  if (THttpEngine* e = CurrentEngine()) e->EndHeaders();
}
void TGeneralHttpEngine::GetVariable(const std::string& name, std::string& value) {
  if (THttpEngine* e = CurrentEngine()) e->GetVariable(name, value);
}
void TGeneralHttpEngine::ExtractFormField(const std::string& name, const std::string& defaultValue,
                                          std::string& value) {
  // Without an engine the default is returned, unlike the getters above, which leave VALUE
  // untouched.
  if (THttpEngine* e = CurrentEngine())
    e->ExtractFormField(name, defaultValue, value);
  else
    value = defaultValue;
}
std::vector<std::string> TGeneralHttpEngine::GetFormFieldNames() {
  THttpEngine* e = CurrentEngine();
  return e ? e->GetFormFieldNames() : std::vector<std::string>{};
}
TLockHandle TGeneralHttpEngine::CreateLock() {
  THttpEngine* e = CurrentEngine();
  // nullptr means no lock was made; the Enter, Leave and Free calls below do nothing without an
  // engine.
  return e ? e->CreateLock() : nullptr;
}
void TGeneralHttpEngine::EnterLock(TLockHandle handle) {
  if (THttpEngine* e = CurrentEngine()) e->EnterLock(handle);
}
void TGeneralHttpEngine::LeaveLock(TLockHandle handle) {
  if (THttpEngine* e = CurrentEngine()) e->LeaveLock(handle);
}
void TGeneralHttpEngine::FreeLock(TLockHandle handle) {
  if (THttpEngine* e = CurrentEngine()) e->FreeLock(handle);
}

}  // namespace torvex
