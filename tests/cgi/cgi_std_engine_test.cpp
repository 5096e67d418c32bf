// The standard CGI engine in this process: variables from the environment (or
// a captured one), the body from a pipe, the answer into a string.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "cgi/cgi_std_engine.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace torvex;

namespace {

// An output stream that appends every write to a string the test owns, which must outlive the
// stream; reads always fail with -1.
class StringStream : public TByteStream {
 public:
  explicit StringStream(std::string* target) : target_(target) {}
  long Read(void*, size_t) override { return -1; }
  bool Write(const void* buffer, size_t n) override {
    target_->append(static_cast<const char*>(buffer), n);
    return true;
  }

 private:
  std::string* target_;
};

class CgiStd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables a test may set are cleared first, so neither an earlier test nor the runner's own
    // environment decides a case.
    for (const char* v : {"SERVER_SOFTWARE", "CGI_VERSION", "CONTENT_LENGTH", "CONTENT_TYPE", "QUERY_STRING",
                          "REQUEST_METHOD", "SCRIPT_NAME", "HTTP_USER_AGENT"})
      unsetenv(v);
    StartEngineCore();
    setenv("CGI_LOG_DIR", dir_.c_str(), 1);
    setenv("SERVER_SOFTWARE", "lighttpd/1.4.69", 1);
    CgiRequestContext().CgiOutput = std::make_unique<StringStream>(&output_);
  }
  void TearDown() override {
    // The output stream points into output_, which dies with the fixture while the request context
    // lives on, so all three are reset here.
    CgiRequestContext().CgiInput.reset();
    CgiRequestContext().CgiOutput.reset();
    CgiRequestContext().CgiEnvironment.reset();
  }

  // The body arrives through a pipe; KEEPOPEN leaves its writing end open, as a
  // web server may do.
  void Body(const std::string& bytes, bool keepOpen = false) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The bytes are written before any reader exists; the bodies here are small enough for the
    // pipe buffer, so the write does not block.
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // With the writing end left open, a read past the written bytes waits instead of seeing end of
    // file, and the test must close writeEnd_ itself.
    if (keepOpen)
      writeEnd_ = fds[1];
    else
      close(fds[1]);
    CgiRequestContext().CgiInput = std::make_unique<TFdByteStream>(fds[0], true);
  }

  // One request; the handler records the form fields it sees.
  std::string Fields(TCGIStdEngine& engine) {
    std::string seen;
    engine.OnExecRequest = [&](THttpEngine*) {
      // Each field becomes name=value;, so body a=1&b=2 gives a=1;b=2; and the string shows both
      // the names found and their order.
      for (const std::string& name : GetFormFieldNames()) seen += name + "=" + ExtractFormField(name, "?") + ";";
    };
    engine.RunRequest();
    return seen;
  }

  std::string Log() { return torvex_test::ReadFile(dir_ / "cgi_std_engine_test.Log"); }

  torvex_test::TempDir tmp_{"cgi_std_test"};
  // Declared after tmp_, so the folder exists before its path is taken.
  const fs::path dir_ = tmp_.path();
  std::string output_;
  int writeEnd_ = -1;
};

TEST_F(CgiStd, FormInputFromQueryOrBody) {
  // The NUL case declares 9 bytes, yet the fields end at the zero byte. A multipart type without a
  // ';' is read as plain form text, and the type is matched in any case.
  struct Case {
    const char* name;
    const char* length;  // null: unset
    const char* type;
    std::string body;
    std::string fields;
  } cases[] = {
      {"GET without length", nullptr, "", "", "q=1;"},
      {"GET with length 0", "0", "", "ignored=1", "q=1;"},
      {"POST", "7", "application/x-www-form-urlencoded", "a=1&b=2", "a=1;b=2;"},
      {"zero byte ends the input", "9", "", std::string("a=1\0&b=2&", 9), "a=1;"},
      {"multipart without semicolon is plain text", "7", "multipart/form-data", "a=1&b=2", "a=1;b=2;"},
      {"multipart in mixed case", "67", "Multipart/Form-Data; boundary=xx",
       "--xxxx\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv w\r\n--xxxx--\r\n", "f=v w;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // QUERY_STRING is q=1 in every case, so a result without q=1 shows that the body, not the
    // query, supplied the fields.
    setenv("QUERY_STRING", "q=1", 1);
    if (c.length)
      setenv("CONTENT_LENGTH", c.length, 1);
    else
      unsetenv("CONTENT_LENGTH");
    setenv("CONTENT_TYPE", c.type, 1);
    // Each case gets a new pipe and a new engine, so no body or state carries over.
    Body(c.body);
    TCGIStdEngine engine;
    EXPECT_EQ(Fields(engine), c.fields);
  }
}

TEST_F(CgiStd, BodyLongerThanAutoReadLimitIsRefusedWithALogLine) {
  TCGIStdEngine engine;
  // A body of exactly AutoReadLimit bytes is still read (a=12345678 is 10 bytes); one byte more is
  // refused.
  engine.AutoReadLimit = 10;
  setenv("CONTENT_LENGTH", "10", 1);
  Body("a=12345678");
  EXPECT_EQ(Fields(engine), "a=12345678;");
  EXPECT_EQ(Log(), "");

  setenv("CONTENT_LENGTH", "11", 1);
  Body("a=123456789");
  bool fired = false;
  engine.OnExecRequest = [&](THttpEngine*) {
    fired = true;
    EXPECT_TRUE(GetFormFieldNames().empty());
    // The body stays unread for the handler.
    char buf[32];
    EXPECT_EQ(ReadData(buf, sizeof buf), 11);
  };
  engine.RunRequest();
  EXPECT_TRUE(fired);
  // The refusal is logged, but the handler still runs.
  EXPECT_NE(Log().find(" : Content length exceeds AutoReadLimit\r\n"), std::string::npos);
}

TEST_F(CgiStd, WithoutAutoReadInputTheHandlerReadsTheBodyButNeverPastContentLength) {
  TCGIStdEngine engine;
  // Body fields are then left to the handler, and ExtractFormField gives its default.
  engine.AutoReadInput = false;
  setenv("CONTENT_LENGTH", "6", 1);
  setenv("QUERY_STRING", "q=1", 1);
  Body("a=1&b=NEXT", /*keepOpen=*/true);  // bytes after the body, and no end of input
  std::string got;
  engine.OnExecRequest = [&](THttpEngine*) {
    EXPECT_EQ(ExtractFormField("a", "dflt"), "dflt");
    char buf[100];
    int n = ReadData(buf, sizeof buf);
    got.assign(buf, n > 0 ? n : 0);
    // At CONTENT_LENGTH the read returns 0, so NEXT and the open writer never reach the handler or
    // make it wait.
    EXPECT_EQ(ReadData(buf, sizeof buf), 0);
  };
  engine.RunRequest();
  close(writeEnd_);
  // These are the first 6 bytes of a=1&b=NEXT, the declared length.
  EXPECT_EQ(got, "a=1&b=");

  // A GET still gets its query string.
  unsetenv("CONTENT_LENGTH");
  // Without CONTENT_LENGTH the body is not read, and the query is parsed even with AutoReadInput
  // off.
  Body("");
  EXPECT_EQ(Fields(engine), "q=1;");
}

TEST_F(CgiStd, BodyCutShortGivesWhatArrived) {
  TCGIStdEngine engine;
  // Declares 500 bytes but sends 7 and closes the pipe; end of file stops the read early.
  setenv("CONTENT_LENGTH", "500", 1);
  Body("a=1&b=2");
  EXPECT_EQ(Fields(engine), "a=1;b=2;");
}

TEST_F(CgiStd, StalledInputEndsTheReadInsteadOfWaitingForEver) {
  TCGIStdEngine engine;
  engine.AutoReadInput = false;
  setenv("CONTENT_LENGTH", "10", 1);
  Body("a=1", /*keepOpen=*/true);  // three bytes arrive, then nothing, and no end
  // A short read timeout lets a read give up on the open but silent pipe.
  static_cast<TFdByteStream&>(*CgiRequestContext().CgiInput).Stream().SetReadTimeout(100);
  int first = 0, second = 0;
  engine.OnExecRequest = [&](THttpEngine*) {
    char buf[10];
    first = ReadData(buf, 10);   // what arrived before the input stalled
    second = ReadData(buf, 7);   // nothing more: a failed read
  };
  engine.RunRequest();
  close(writeEnd_);
  EXPECT_EQ(first, 3);
  // The second read timed out and gives -1, not 0: a stall counts as a failure, not as the end of
  // the body.
  EXPECT_EQ(second, -1);

  // The multipart reader sees the failure and ends with no form input.
  setenv("CONTENT_LENGTH", "1000", 1);
  setenv("CONTENT_TYPE", "multipart/form-data; boundary=xx", 1);
  Body("--xxxx\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv", /*keepOpen=*/true);
  static_cast<TFdByteStream&>(*CgiRequestContext().CgiInput).Stream().SetReadTimeout(100);
  // The same engine now reads the incomplete multipart body automatically.
  engine.AutoReadInput = true;
  EXPECT_EQ(Fields(engine), "");
  close(writeEnd_);
}

TEST_F(CgiStd, NonNumericContentLengthFiresNoEvent) {
  TCGIStdEngine engine;
  setenv("CONTENT_LENGTH", "12abc", 1);
  Body("a=1");
  bool fired = false;
  // All three handlers share one lambda, so any event would set fired.
  engine.OnFirstExecRequest = engine.OnExecRequest = engine.OnLastExecRequest = [&](THttpEngine*) { fired = true; };
  engine.RunRequest();
  EXPECT_FALSE(fired);
  // Parsing CONTENT_LENGTH fails before any event; the exception is caught and logged, and nothing
  // is written.
  EXPECT_NE(Log().find(" : Unhandled exception : '12abc' is not a valid integer value\r\n"), std::string::npos);
  EXPECT_EQ(output_, "");
}

TEST_F(CgiStd, EventsInOrderFirstOnlyOnceLastOnlyInNormalMode) {
  TCGIStdEngine engine;
  std::string order;
  engine.OnFirstExecRequest = [&](THttpEngine* s) { order += s == &engine ? "F" : "?"; };
  engine.OnExecRequest = [&](THttpEngine* s) { order += s == &engine ? "E" : "?"; };
  engine.OnLastExecRequest = [&](THttpEngine* s) { order += s == &engine ? "L" : "?"; };
  engine.RunRequest();
  engine.RunRequest();
  // F comes only before the first request, E and L with each request: F E L, then E L.
  EXPECT_EQ(order, "FELEL");
  engine.CGIMode = ServerMode;
  engine.RunRequest();
  // ServerMode adds E without an L.
  EXPECT_EQ(order, "FELELE");
}

TEST_F(CgiStd, OutputReachesStandardOutputDirectOrBuffered) {
  setenv("SERVER_SOFTWARE", "Apache/2.4", 1);
  TCGIStdEngine engine;
  engine.OnExecRequest = [](THttpEngine*) { WriteText("<p>x</p>"); };
  engine.RunRequest();
  // Direct output carries no content-length; buffered output knows the body size, 8 bytes for
  // <p>x</p>.
  EXPECT_EQ(output_, "content-type:text/html\r\n\r\n<p>x</p>");
  output_.clear();
  engine.BufferedOutput = true;
  engine.RunRequest();
  EXPECT_EQ(output_, "content-type:text/html\r\ncontent-length:8\r\n\r\n<p>x</p>");
}

TEST_F(CgiStd, VariablesFromTheEnvironmentOrACapturedOne) {
  setenv("SCRIPT_NAME", "/cgi-bin/app", 1);
  setenv("HTTP_USER_AGENT", "Agent/1", 1);
  TCGIStdEngine engine;
  std::string v;
  // Descriptive names map to CGI variables: executable path to SCRIPT_NAME, http user agent to
  // HTTP_USER_AGENT.
  engine.GetVariable("executable path", v);
  EXPECT_EQ(v, "/cgi-bin/app");
  engine.GetVariable("http user agent", v);
  EXPECT_EQ(v, "Agent/1");
  engine.GetUrl(v);
  EXPECT_EQ(v, "/cgi-bin/app");

  // Names match in any case, the value is everything after the first '=', and an entry may be
  // empty.
  CgiRequestContext().CgiEnvironment =
      std::vector<std::string>{"Script_Name=/Front/App", "EMPTY=", "script_name=/second", "QUERY_STRING=a=b=c"};
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {{"executable path", "/Front/App"},  // first line wins, its case kept
               {"EMPTY", ""},
               {"query string", "a=b=c"},
               {"http user agent", ""},  // not captured: not taken from this process either
               {"SCRIPT", ""}};
  // SCRIPT does not match Script_Name as a prefix; a name that matches no entry gives an empty
  // string.
  for (const Case& c : cases) {
    engine.GetVariable(c.name, v);
    EXPECT_EQ(v, c.value) << c.name;
  }
}

TEST_F(CgiStd, IsCurrentInterfaceTable) {
  struct Case {
    const char* software;
    const char* version;
    std::vector<const char*> args;
    bool server;
    bool current;
  } cases[] = {
      {"lighttpd/1.4", nullptr, {}, false, true},
      {"lighttpd/1.4", "CGI/1.3a (Win)", {}, false, false},
      {"lighttpd/1.4", "cgi/1.1 win", {}, false, false},
      {nullptr, nullptr, {}, true, true},
      {nullptr, nullptr, {"x"}, false, false},
      {nullptr, nullptr, {"START_SERVER"}, true, true},
      {"lighttpd/1.4", nullptr, {"start_server"}, false, true},
      {"ZB-Server/1", nullptr, {"x"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.software ? c.software : "-") + " " + (c.version ? c.version : "-"));
    c.software ? setenv("SERVER_SOFTWARE", c.software, 1) : unsetenv("SERVER_SOFTWARE");
    c.version ? setenv("CGI_VERSION", c.version, 1) : unsetenv("CGI_VERSION");
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Start-up reads the environment and the arguments; both answers checked below follow from it.
    CgiStdEngineStartUp(static_cast<int>(argv.size()), argv.data());
    // The start-up may have taken the real standard streams; keep them open.
    CgiRequestContext().CgiInput.release();
    CgiRequestContext().CgiOutput.release();
    EXPECT_EQ(IsCgiServerProcess(), c.server);
    EXPECT_EQ(TCGIStdEngine::ClassIsCurrentInterface(), c.current);
    TCGIStdEngine engine;
    EXPECT_EQ(engine.IsCurrentInterface(), c.current);
  }
  // As a library module the class is not current; the flag is cleared again so later tests run as
  // a program.
  SetLibraryModule(true);
  EXPECT_FALSE(TCGIStdEngine::ClassIsCurrentInterface());
  SetLibraryModule(false);
}

TEST_F(CgiStd, CreateWithSettingsCopiesEverythingAndServesAtOnce) {
  const char* argv[] = {"prog"};
  setenv("CGI_VERSION", "CGI/1.1", 1);
  setenv("QUERY_STRING", "name=Ann", 1);
  CgiStdEngineStartUp(1, argv);
  CgiRequestContext().CgiInput.release();
  CgiRequestContext().CgiOutput.release();
  // Start-up may have bound the real streams; they are released, and output_ takes the output
  // again.
  CgiRequestContext().CgiOutput = std::make_unique<StringStream>(&output_);
  Body("");

  THttpEngineSettings s;
  s.AutoContentType = "text/plain";
  s.NoCache = false;
  s.AutoReadLimit = 77;
  s.TempDir = "uploads";
  s.OnExecRequest = [](THttpEngine*) { WriteText("\r\nhello " + ExtractFormField("name", "")); };
  platform::TComponent owner;
  // The request runs inside CreateWithSettings: the output already holds the status line, the
  // chosen content type and the handler's text.
  TCGIStdEngine* engine = TCGIStdEngine::CreateWithSettings(&owner, s, /*autoTerminate=*/false, false);
  EXPECT_EQ(output_, "HTTP/1.1 200 OK\r\ncontent-type:text/plain\r\n\r\n\r\nhello Ann");
  // The new engine becomes both the current engine and the standard-engine instance.
  EXPECT_EQ(CurrentEngine(), engine);
  EXPECT_EQ(CgiStdEngineInstance(), engine);
  EXPECT_EQ(engine->Owner(), &owner);
  EXPECT_EQ(engine->AutoReadLimit, 77);
  EXPECT_EQ(engine->TempDir, "uploads");
  EXPECT_EQ(engine->CGIMode, NormalMode);

  // Forced server mode; a process without SERVER_SOFTWARE and with an
  // argument is no CGI request, so nothing is served.
  unsetenv("SERVER_SOFTWARE");
  const char* argv2[] = {"prog", "x"};
  CgiStdEngineStartUp(2, argv2);
  output_.clear();
  // Forced server mode with autoTerminate set: because no request is served, the process keeps
  // running and the test goes on.
  TCGIStdEngine* forced = TCGIStdEngine::CreateWithSettings(&owner, s, true, /*forceServerMode=*/true);
  EXPECT_EQ(forced->CGIMode, ServerMode);
  EXPECT_TRUE(forced->AutoTerminate);
  EXPECT_EQ(output_, "");
}

TEST(CgiStdDeathTest, AutoTerminateEndsTheProcessWithCodeZero) {
  // Runs in a child process. AutoTerminate ends it with code 0 right after the handler, so still
  // running never reaches stderr and the pattern matches served alone.
  EXPECT_EXIT(
      {
        StartEngineCore();
        setenv("SERVER_SOFTWARE", "lighttpd", 1);
        unsetenv("CONTENT_LENGTH");
        std::string out;
        CgiRequestContext().CgiOutput = std::make_unique<StringStream>(&out);
        TCGIStdEngine engine;
        engine.AutoTerminate = true;
        engine.OnExecRequest = [](THttpEngine*) { fprintf(stderr, "served\n"); };
        engine.DispatchRequest("");
        fprintf(stderr, "still running\n");
      },
      ::testing::ExitedWithCode(0), "^served\n$");
}

}  // namespace
