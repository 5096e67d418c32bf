// The general engine: which engines it makes for which environment, and how
// it forwards to and passes settings on to the engine serving the thread.
#include "engine/general_engine.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "httputil/form_decoding.h"

namespace torvex {
namespace {

// An engine that serves a request from a map of variables and records output.
class TFakeEngine : public THttpEngine {
 public:
  using THttpEngine::THttpEngine;
  // Request variables served by GetVariable. A name missing from the map reads as empty, so a test
  // can make a variable look absent.
  std::map<std::string, std::string> Variables;
  std::string Output;
  // Run by ExecuteRequest so that a test can act from inside a running request.
  std::function<void()> Handler;

  void ExecuteRequest() override {
    if (Handler) Handler();
  }
  // Calls the base first and then records the text. Output therefore holds everything that reached
  // this engine, and the handler test expects that to include the content-type header ahead of the
  // body.
  void WriteText(const std::string& text) override {
    THttpEngine::WriteText(text);
    Output += text;
  }
  void GetVariable(const std::string& name, std::string& value) override {
    auto it = Variables.find(name);
    value = it == Variables.end() ? "" : it->second;
  }
  // Every field reads as its default, because the fake has no form input.
  void ExtractFormField(const std::string&, const std::string& defaultValue, std::string& value) override {
    value = defaultValue;
  }
  std::vector<std::string> GetFormFieldNames() override { return {}; }
  bool IsCurrentInterface() override { return true; }
};

// Records what the two factories saw: how often each ran and the force flag of its last call.
// Turning stdMakesCurrent off gives a standard engine that exists but does not take the thread.
struct Made {
  int std = 0, win = 0;
  bool stdForced = false, winForced = false;
  bool stdMakesCurrent = true;
};
// Global because the factories are plain function pointers that cannot capture. SetUp resets it
// before each case.
Made made;
// The command line that Load hands to the general engine through ArgumentsSource.
std::vector<std::string> arguments;

THttpEngine* MakeStd(platform::TComponent* owner, const THttpEngineSettings& s, bool, bool force) {
  ++made.std;
  made.stdForced = force;
  auto* e = new TFakeEngine(owner);
  e->AssignSettings(s);
  // With stdMakesCurrent false the engine is made but does not serve, which the WinCgi fallback
  // test relies on.
  if (made.stdMakesCurrent) e->MakeCurrent();
  return e;
}
THttpEngine* MakeWin(platform::TComponent* owner, const THttpEngineSettings& s, bool, bool force) {
  ++made.win;
  made.winForced = force;
  auto* e = new TFakeEngine(owner);
  e->AssignSettings(s);
  e->MakeCurrent();
  return e;
}

class GeneralEngineTest : public ::testing::Test {
 protected:
  // Registers the fake factories and clears the current engine and both CGI variables, so each
  // case starts with neither variable set.
  void SetUp() override {
    made = Made{};
    arguments.clear();
    EngineFactories.StdCgi = MakeStd;
    EngineFactories.WinCgi = MakeWin;
    RequestContext().CurrentEngine = nullptr;
    unsetenv("SERVER_SOFTWARE");
    unsetenv("CGI_VERSION");
  }
  void TearDown() override {
    RequestContext().CurrentEngine = nullptr;
    EngineFactories = TEngineFactories{};
  }
  // Loaded is the step that chooses and makes the engines. The current engine is cleared
  // afterwards so the thread does not keep pointing at engines made under the local owner, which
  // goes out of scope on return.
  void Load() {
    platform::TComponent owner;
    auto* general = new TGeneralHttpEngine(&owner);
    general->ArgumentsSource = [] { return arguments; };
    general->Loaded();
    RequestContext().CurrentEngine = nullptr;
  }
};

TEST_F(GeneralEngineTest, ChoosesEnginesFromEnvironmentAndCommandLine) {
  struct Case {
    const char* software;
    const char* cgiVersion;
    std::vector<std::string> args;
    int std, win;
    bool forced;
  } cases[] = {
      {"lighttpd/1.4", "CGI/1.1", {}, 1, 0, false},
      {"lighttpd/1.4", nullptr, {}, 1, 0, false},
      {"Website/1.1", "CGI/1.3a (Win95)", {}, 0, 1, false},
      {"Website/1.1", "wincgi", {}, 0, 1, false},
      {nullptr, nullptr, {"request.ini"}, 0, 1, false},
      {nullptr, nullptr, {}, 1, 1, true},
  };
  // SetUp runs again for each row because counters, arguments and environment must start fresh.
  // The trace names the row in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.software ? c.software : "(none)") + " / " + (c.cgiVersion ? c.cgiVersion : "(none)"));
    SetUp();
    if (c.software) setenv("SERVER_SOFTWARE", c.software, 1);
    if (c.cgiVersion) setenv("CGI_VERSION", c.cgiVersion, 1);
    arguments = c.args;
    Load();
    EXPECT_EQ(made.std, c.std);
    EXPECT_EQ(made.win, c.win);
    // The force flag is checked only for a factory that ran, since an unused one keeps its default
    // of false.
    if (c.std) {
      EXPECT_EQ(made.stdForced, c.forced);
    }
    if (c.win) {
      EXPECT_EQ(made.winForced, c.forced);
    }
  }
}

// A server variable alone first makes the StdCgi engine. Because that engine does not become
// current, the WinCgi engine is made as well.
TEST_F(GeneralEngineTest, WindowsEngineMadeWhenStandardEngineDoesNotServe) {
  setenv("SERVER_SOFTWARE", "lighttpd", 1);
  made.stdMakesCurrent = false;
  Load();
  EXPECT_EQ(made.std, 1);
  EXPECT_EQ(made.win, 1);
}

TEST_F(GeneralEngineTest, MissingInterfaceMakesNothing) {
  setenv("SERVER_SOFTWARE", "lighttpd", 1);
  EngineFactories = TEngineFactories{};
  Load();  // neither factory registered: no engine, no crash
  EXPECT_EQ(made.std + made.win, 0);
}

TEST_F(GeneralEngineTest, ForwardsToTheServingEngine) {
  platform::TComponent owner;
  auto* general = new TGeneralHttpEngine(&owner);
  auto* engine = new TFakeEngine(&owner);
  // The map lookup is case-sensitive. So the expectations below show three things: an unavailable
  // value comes back empty, the name asked for is exactly Remote User, and 12x gives a content
  // length of zero.
  engine->Variables = {{"QUERY STRING", kNotAvailable}, {"Remote User", "ann"}, {"REMOTE USER", "bob"},
                       {"CONTENT LENGTH", "12x"}};
  engine->MakeCurrent();

  std::string value = "x";
  general->GetQueryString(value);
  EXPECT_EQ(value, "");
  general->GetRemoteUser(value);
  EXPECT_EQ(value, "ann");
  EXPECT_EQ(general->GetContentLength(), 0);
  RequestContext().CurrentEngine = nullptr;
}

TEST_F(GeneralEngineTest, SettingChangedInsideAHandlerActsOnThatRequest) {
  platform::TComponent owner;
  auto* general = new TGeneralHttpEngine(&owner);
  EXPECT_EQ(general->SessionName(), "DefaultSession");
  auto* engine = new TFakeEngine(&owner);
  engine->AssignSettings(general->Settings());
  engine->Variables = {{"SERVER SOFTWARE", "Apache"}};
  // The handler changes the setting through the general engine while the request runs. The header
  // written next uses text/plain, and the general engine still reports the new value afterwards.
  engine->Handler = [&] {
    general->SetAutoContentType("text/plain");
    general->WriteText("<p>");
  };
  engine->RunRequest();
  EXPECT_EQ(engine->Output, "content-type:text/plain\r\n\r\n<p>");
  EXPECT_EQ(general->AutoContentType(), "text/plain");
  RequestContext().CurrentEngine = nullptr;
}

}  // namespace
}  // namespace torvex
