#include "httputil/engine_hooks.h"

namespace torvex {

namespace {

// Defaults used while no engine core has installed its routines: output is
// dropped, reads fail, queries answer with empty text (a form field with its
// default).
void NoWriteText(const std::string&) {}
void NoWriteLine(const std::string&) {}
void NoWriteData(const void*, int) {}
int NoReadData(void*, int) { return -1; }
void NoWriteHeader(const std::string&, const std::string&) {}
void NoGetVariable(const std::string&, std::string& value) { value.clear(); }
void NoExtractFormField(const std::string&, const std::string& defaultValue, std::string& value) {
  value = defaultValue;
}
void NoGetQueryString(std::string& value) { value.clear(); }
void NoGetHttpCookie(std::string& value) { value.clear(); }
void NoGetExecutablePath(std::string& value) { value.clear(); }
void NoGetHttpUserAgent(std::string& value) { value.clear(); }
void NoSetImageKind(int) {}

constexpr TEngineHooks kDefaultHooks = {
    NoWriteText,      NoWriteLine,         NoWriteData,        NoReadData,
    NoWriteHeader,    NoGetVariable,       NoExtractFormField, NoGetQueryString,
    NoGetHttpCookie,  NoGetExecutablePath, NoGetHttpUserAgent, NoSetImageKind,
};

}  // namespace

TEngineHooks EngineHooks = kDefaultHooks;

void ResetEngineHooks() { EngineHooks = kDefaultHooks; }

}  // namespace torvex
