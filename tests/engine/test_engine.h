// An engine whose "server" is a string: variables from a map, form input from
// a text, every transfer recorded one by one.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/http_engine.h"
#include "httputil/form_decoding.h"

namespace torvex_test {

class TTestEngine : public torvex::THttpEngine {
 public:
  using THttpEngine::THttpEngine;

  std::map<std::string, std::string> Variables;  // by the names the engine asks
  std::string FormInput;
  std::string Body;                              // what ReadData hands out
  std::vector<std::string> Transfers;            // each piece sent to the server

  std::string Output() const {
    std::string all;
    for (const std::string& t : Transfers) all += t;
    return all;
  }

  void ExecuteRequest() override {
    if (OnExecRequest) OnExecRequest(this);
  }
  void WriteText(const std::string& text) override {
    THttpEngine::WriteText(text);
    if (Direct() && !text.empty()) Transfers.push_back(text);
  }
  void WriteData(const void* buffer, int count) override {
    THttpEngine::WriteData(buffer, count);
    if (Direct() && count > 0) Transfers.emplace_back(static_cast<const char*>(buffer), static_cast<size_t>(count));
  }
  void EndHeaders() override {
    THttpEngine::WriteText("\r\n");
    if (Direct()) Transfers.push_back("\r\n");
  }
  int ReadData(void* buffer, int count) override {
    int n = std::min(count, static_cast<int>(Body.size()));
    Body.copy(static_cast<char*>(buffer), static_cast<size_t>(n));
    Body.erase(0, static_cast<size_t>(n));
    return n;
  }
  void GetVariable(const std::string& name, std::string& value) override {
    auto it = Variables.find(name);
    value = it == Variables.end() ? std::string() : it->second;
  }
  void ExtractFormField(const std::string& name, const std::string& defaultValue, std::string& value) override {
    value = torvex::GetUrlEncodedField(name, FormInput, defaultValue);
  }
  std::vector<std::string> GetFormFieldNames() override { return torvex::FieldNamesFromText(FormInput); }
  bool IsCurrentInterface() override { return true; }

 private:
  bool Direct() const { return !BufferedOutput || torvex::RequestContext().DirectOutput; }
};

}  // namespace torvex_test
