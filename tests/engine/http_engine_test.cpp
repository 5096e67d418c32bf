// The engine base driven through RunRequest by a test engine: header rules,
// status line, no-cache headers, buffering, error report, log, queries, hooks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "engine/http_engine.h"
#include "httputil/engine_hooks.h"
#include "httputil/http_helpers.h"
#include "tests/engine/test_engine.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace torvex;
using torvex_test::ReadFile;
using torvex_test::TTestEngine;
using torvex_test::WriteFile;

namespace {

// Each test gets its own temporary directory, which is also the log directory, and a TTestEngine
// whose server software string makes the status line appear.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    StartEngineCore();
    // The overwrite flag 1 replaces the value left by an earlier test, so Log() reads a file that
    // only this test writes.
    setenv("CGI_LOG_DIR", dir_.c_str(), 1);
    // The software string decides whether a status line is sent; AutomaticHeaderRules lists the
    // names that suppress it.
    engine_.Variables["SERVER SOFTWARE"] = "lighttpd/1.4.69";
  }
  void TearDown() override {
    // Cleared so that later tests, such as LogBesideTheModuleWhenNoDirectoryIsNamed, start with no
    // directory named.
    unsetenv("CGI_LOG_DIR");
  }

  // Runs one request whose handler is HANDLER; answers what reached the server.
  std::string Serve(std::function<void()> handler) {
    // The engine pointer passed in is ignored: handlers use the free routines, which reach the
    // current engine on the calling thread.
    engine_.OnExecRequest = [handler](THttpEngine*) { handler(); };
    // Only Transfers is reset; Variables, flags and form input stay from earlier calls, so each
    // test sets what it relies on.
    engine_.Transfers.clear();
    engine_.RunRequest();
    // Output joins every recorded transfer in order and loses the piece boundaries; tests that
    // care about those boundaries check Transfers directly.
    return engine_.Output();
  }

  std::string Log() { return ReadFile(dir_ / "engine_test.Log"); }

  torvex_test::TempDir tmp_{"engine_test"};
  const fs::path dir_ = tmp_.path();
  TTestEngine engine_;
};

// Header lines use lowercase names with no space after the colon, and an empty line ends the
// header block.
const std::string kStatus = "HTTP/1.1 200 OK\r\n";
const std::string kHtml = "content-type:text/html\r\n\r\n";

// ---------------------------------------------------------------------------
// Automatic header and status line

TEST_F(Engine, AutomaticHeaderRules) {
  // A header starts at the first text whose first non-blank character is a tag, or at a leading CR
  // LF, or at the end of the request if nothing started it earlier; plain text written before that
  // goes out ahead of it, so "hello" then "<p>" gives "hello", status, content type, "<p>".
  struct Case {
    const char* name;
    const char* software;
    std::vector<std::string> writes;
    std::string expected;
  } cases[] = {
      {"tag starts header", "lighttpd/1.4", {"<p>hi"}, kStatus + kHtml + "<p>hi"},
      {"blanks and controls before the tag", "lighttpd/1.4", {" \t\r\n <p>"}, kStatus + kHtml + " \t\r\n <p>"},
      {"leading CR LF starts header", "lighttpd/1.4", {"\r\nbody"}, kStatus + kHtml + "\r\nbody"},
      {"Apache: no status line", "Apache/2.4.57 (Debian)", {"<p>"}, kHtml + "<p>"},
      {"Netscape: no status line", "Netscape-Enterprise/6.0", {"<p>"}, kHtml + "<p>"},
      {"software in other case", "APACHE", {"<p>"}, kHtml + "<p>"},
      {"nothing written: header at the end", "lighttpd/1.4", {}, kStatus + kHtml},
      {"plain words first: header follows at the end", "lighttpd/1.4", {"hello", " world"},
       "hello world" + kStatus + kHtml},
      {"a tag after plain words starts it then", "lighttpd/1.4", {"hello", "<p>"},
       "hello" + kStatus + kHtml + "<p>"},
      {"later tags start nothing more", "lighttpd/1.4", {"<a>", "<b>"}, kStatus + kHtml + "<a><b>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Variables persists across cases because Serve never resets it, so each case sets its own
    // software string.
    engine_.Variables["SERVER SOFTWARE"] = c.software;
    EXPECT_EQ(Serve([&] {
                for (const std::string& w : c.writes) WriteText(w);
              }),
              c.expected);
  }
}

TEST_F(Engine, AutomaticHeaderOffAndOwnContentType) {
  // With the automatic header off, the text reaches the server exactly as written.
  engine_.AutoHttpHeader = false;
  EXPECT_EQ(Serve([] { WriteText("<p>"); }), "<p>");
  engine_.AutoHttpHeader = true;
  // AutoContentType is copied verbatim into the automatic header, parameters included.
  engine_.AutoContentType = "text/plain; charset=iso-8859-1";
  EXPECT_EQ(Serve([] { WriteLine("<x>"); }), kStatus + "content-type:text/plain; charset=iso-8859-1\r\n\r\n<x>\r\n");
}

// Only a first header whose whole name is Location, in any letter case, drops the status line; a
// name that merely ends in Location does not, and the automatic content type still follows the
// handler's header.
TEST_F(Engine, FirstHeaderNamedLocationGoesWithoutStatusLine) {
  struct Case {
    const char* name;
    bool statusLine;
  } cases[] = {{"Location", false}, {"location", false}, {"LOCATION", false}, {"Content-Location", true},
               {"Set-Cookie", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Serve([&] {
                WriteHeader(c.name, "/next");
                WriteText("<p>");
              }),
              (c.statusLine ? kStatus : "") + c.name + ":/next\r\n" + kHtml + "<p>");
  }
}

TEST_F(Engine, HeaderNamesAndValuesCannotAddLines) {
  // Each CR and each LF in a name or value becomes one space, so "\r\n" turns into two spaces and
  // everything stays on a single header line.
  EXPECT_EQ(Serve([] { WriteHeader("X-A\r\nSet-Cookie", "1\r\nLocation: http://evil/"); }),
            kStatus + "X-A  Set-Cookie:1  Location: http://evil/\r\n" + kHtml);
}

TEST_F(Engine, NoCacheHeadersOnlyOnTheTextPath) {
  engine_.NoCache = true;
  std::string out = Serve([] { WriteText("<p>"); });
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m,
                               std::regex("HTTP/1.1 200 OK\r\ncontent-type:text/html\r\n"
                                          "Pragma:no-cache\r\nCache-Control:no-cache\r\n"
                                          "Expires:(.*)\r\nDocument Expires:(.*)\r\n\r\n<p>")))
      << out;
  // 1000 days in the past, in the HTTP date form.
  const time_t before = std::time(nullptr) - 1000 * 86400;
  for (int i : {1, 2}) {
    std::string date = m[i].str();
    EXPECT_TRUE(date == FormatHttpDate(before) || date == FormatHttpDate(before - 1) ||
                date == FormatHttpDate(before - 2))
        << date;
  }
  // Binary data and the end of the request start a header without them.
  EXPECT_EQ(Serve([] { WriteData("GIF8", 4); }), kStatus + kHtml + "GIF8");
  // Both binary data and the end of the request start the header without the no-cache lines.
  EXPECT_EQ(Serve([] {}), kStatus + kHtml);
}

TEST_F(Engine, BinaryDataHeaderFollowsImageKind) {
  struct Case {
    int kind;
    const char* type;
  } cases[] = {{0, "text/html"}, {1, "image/jpeg"}, {2, "image/gif"}};
  // The image kind picks the content type of a header that WriteData starts: 0 gives text/html, 1
  // gives image/jpeg, 2 gives image/gif.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Serve([&] {
                SetImageKind(c.kind);
                WriteData("\xff\xd8", 2);
              }),
              kStatus + "content-type:" + c.type + "\r\n\r\n\xff\xd8");
  }
  // Every request starts with no image kind.
  EXPECT_EQ(Serve([] { WriteData("x", 1); }), kStatus + kHtml + "x");
}

// ---------------------------------------------------------------------------
// Buffering

TEST_F(Engine, BufferedOutputSendsContentLengthAsLastHeaderLine) {
  // In buffered mode the response reaches the server in four transfers: status line plus content
  // type, the length line, the empty line, then the body; the 8 is the length of "<p>a</p>".
  engine_.BufferedOutput = true;
  Serve([] { WriteText("<p>a</p>"); });
  EXPECT_EQ(engine_.Transfers, (std::vector<std::string>{kStatus + "content-type:text/html\r\n",
                                                         "content-length:8\r\n", "\r\n", "<p>a</p>"}));
  // A software string from the no-status-line group; the handler's own header comes before the
  // automatic content type, and the length 5 is the 3 bytes of "<p>" plus 2 binary bytes.
  engine_.Variables["SERVER SOFTWARE"] = "Apache/2.4";
  EXPECT_EQ(Serve([] {
              WriteHeader("Set-Cookie", "a=1");
              WriteText("<p>");
              // The std::string(ptr, 2) form is needed in the expected value because the const
              // char* constructor would stop at the zero byte.
              WriteData("\0\1", 2);
            }),
            "Set-Cookie:a=1\r\ncontent-type:text/html\r\ncontent-length:5\r\n\r\n<p>" + std::string("\0\1", 2));
}

TEST_F(Engine, BufferWithoutBlankLineIsSentUnchanged) {
  engine_.BufferedOutput = true;
  // With no automatic header, no empty line ever enters the buffer, so no length line is added and
  // the buffer goes out whole.
  engine_.AutoHttpHeader = false;
  Serve([] {
    WriteText("abc");
    WriteLine("def");
  });
  // Both writes arrive as a single transfer, which shows the buffer is flushed once, at the end of
  // the request.
  EXPECT_EQ(engine_.Transfers, (std::vector<std::string>{"abcdef\r\n"}));
  // Nothing is held back for the next request.
  Serve([] { WriteText("x"); });
  // Only "x" arrives, so the buffer was emptied when the previous request ended.
  EXPECT_EQ(engine_.Transfers, (std::vector<std::string>{"x"}));
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(Engine, UnhandledExceptionIsLoggedAndSkipsTheHeader) {
  // The exception is raised before anything is written, so nothing is sent, not even the header;
  // the CR LF inside the message becomes two spaces in the log.
  EXPECT_EQ(Serve([] { throw std::runtime_error("boom\r\n01/01/99 00:00:00,  7 : forged"); }), "");
  std::string log = Log();
  // Log line form: date and time, a comma, two spaces, a request id of one to three digits, then "
  // : " and the message.
  EXPECT_TRUE(std::regex_match(
      log, std::regex(".+ .+,  \\d{1,3} : Unhandled exception : boom  01/01/99 00:00:00,  7 : forged\r\n")))
      << log;
}

TEST_F(Engine, RequestErrorHandlerGetsSenderAndException) {
  THttpEngine* sender = nullptr;
  std::string message;
  // When OnRequestError is set, it receives the engine and the exception, and nothing is written
  // to the log.
  engine_.OnRequestError = [&](THttpEngine* s, const std::exception& e) {
    sender = s;
    message = e.what();
  };
  Serve([] {
    WriteText("<p>partial");
    throw std::logic_error("bad");
  });
  EXPECT_EQ(sender, &engine_);
  EXPECT_EQ(message, "bad");
  EXPECT_FALSE(fs::exists(dir_ / "engine_test.Log"));
  // Output written before the throw has already gone out, with its header in front of it.
  EXPECT_EQ(engine_.Output(), kStatus + kHtml + "<p>partial");
}

TEST_F(Engine, AfterAnErrorTheBufferIsSentAndUploadsAreDeleted) {
  // Even after an exception the buffered output is sent with its length: 10 is the length of
  // "<p>partial".
  engine_.BufferedOutput = true;
  fs::path upload = dir_ / "123upload.tmp";
  WriteFile(upload, "data");
  Serve([&] {
    RequestContext().UploadedFiles.push_back(upload.string());
    // A listed file that does not exist must not stop the other files from being deleted or the
    // list from being cleared.
    RequestContext().UploadedFiles.push_back((dir_ / "gone.tmp").string());  // already missing
    WriteText("<p>partial");
    throw std::runtime_error("late");
  });
  EXPECT_EQ(engine_.Output(), kStatus + "content-type:text/html\r\ncontent-length:10\r\n\r\n<p>partial");
  EXPECT_FALSE(fs::exists(upload));
  // RequestContext belongs to the calling thread and can still be read after the request has
  // ended.
  EXPECT_TRUE(RequestContext().UploadedFiles.empty());
  EXPECT_NE(Log().find("Unhandled exception : late"), std::string::npos);
}

TEST_F(Engine, RequestIdIsDrawnPerRequestAndClearedAfter) {
  int seen = -1;
  // During the request the id lies in 0 to 999; afterwards it is back to 0, while the engine stays
  // current.
  Serve([&] { seen = RequestContext().RequestId; });
  EXPECT_GE(seen, 0);
  EXPECT_LT(seen, 1000);
  EXPECT_EQ(RequestContext().RequestId, 0);
  EXPECT_EQ(CurrentEngine(), &engine_);
}

// ---------------------------------------------------------------------------
// Field names

TEST(FieldNamesFromText, Table) {
  // Names come in order and URL-decoded, and only repeats that follow each other are merged;
  // pieces without "=" and empty names are skipped; a name ends at the first "=".
  struct Case {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"a=1&a=2&b=3&a=4", {"a", "b", "a"}},
      {"%41=1", {"A"}},
      {"x&y=1", {"y"}},
      {"=1&b=2", {"b"}},
      {"", {}},
      {"first+name=Ann&e%2Dmail=x&", {"first name", "e-mail"}},
      {"a=1&x&a=2", {"a"}},  // a piece without "=" does not change the previous name
      {"a=b=c", {"a"}},
      {"&&&", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FieldNamesFromText(c.text), c.names) << c.text;
}

// ---------------------------------------------------------------------------
// Server-variable queries and their fallbacks

TEST_F(Engine, QueriesAskTheirNameThenTheFallback) {
  using Query = std::function<std::string(THttpEngine&)>;
  // Wraps a query that fills a string; v starts as "stale" to show that the query replaces the
  // value rather than appending to it.
  auto text = [](void (THttpEngine::*q)(std::string&)) {
    return Query([q](THttpEngine& e) {
      std::string v = "stale";
      (e.*q)(v);
      return v;
    });
  };
  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    Query query;
    std::string expected;
  } cases[] = {
      {"protocol", {{"SERVER PROTOCOL", "HTTP/1.1"}, {"REQUEST PROTOCOL", "x"}}, text(&THttpEngine::GetServerProtocol), "HTTP/1.1"},
      {"protocol fallback", {{"REQUEST PROTOCOL", "HTTP/1.0"}}, text(&THttpEngine::GetServerProtocol), "HTTP/1.0"},
      {"path translated fallback", {{"DOCUMENT ROOT", "/srv"}}, text(&THttpEngine::GetPathTranslated), "/srv"},
      {"script name fallback", {{"EXECUTABLE PATH", "/x.exe"}}, text(&THttpEngine::GetScriptName), "/x.exe"},
      {"executable path fallback", {{"SCRIPT NAME", "/cgi/t"}}, text(&THttpEngine::GetExecutablePath), "/cgi/t"},
      {"remote addr fallback", {{"REMOTE ADDRESS", "10.0.0.1"}}, text(&THttpEngine::GetRemoteAddr), "10.0.0.1"},
      {"auth type fallback", {{"AUTHENTICATION METHOD", "Basic"}}, text(&THttpEngine::GetAuthType), "Basic"},
      {"user agent fallback", {{"USER AGENT", "ua"}}, text(&THttpEngine::GetHttpUserAgent), "ua"},
      {"referer fallback", {{"REFERER", "r"}}, text(&THttpEngine::GetHttpReferer), "r"},
      {"url", {{"URL", "/u"}, {"HTTP_URL", "/h"}}, text(&THttpEngine::GetUrl), "/u"},
      {"url second", {{"HTTP_URL", "/h"}, {"SCRIPT NAME", "/s"}}, text(&THttpEngine::GetUrl), "/h"},
      {"url third", {{"SCRIPT NAME", "/s"}}, text(&THttpEngine::GetUrl), "/s"},
      {"query string", {{"QUERY STRING", "a=1"}}, text(&THttpEngine::GetQueryString), "a=1"},
      {"query string marker", {{"QUERY STRING", kNotAvailable}}, text(&THttpEngine::GetQueryString), ""},
      {"unknown is empty", {}, text(&THttpEngine::GetRemoteUser), ""},
      {"content length", {{"CONTENT LENGTH", "42"}}, [](THttpEngine& e) { return std::to_string(e.GetContentLength()); }, "42"},
      {"content length bad", {{"CONTENT LENGTH", "4x"}}, [](THttpEngine& e) { return std::to_string(e.GetContentLength()); }, "0"},
      {"content length empty", {}, [](THttpEngine& e) { return std::to_string(e.GetContentLength()); }, "0"},
      {"port secure", {{"SERVER PORT SECURE", "1"}}, [](THttpEngine& e) { return std::to_string(e.IsServerPortSecure()); }, "1"},
      {"port not secure", {{"SERVER PORT SECURE", "yes"}}, [](THttpEngine& e) { return std::to_string(e.IsServerPortSecure()); }, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Variables is replaced whole for each case, so a fallback sees only the names that case
    // supplies.
    engine_.Variables = c.vars;
    EXPECT_EQ(c.query(engine_), c.expected);
  }
}

// ---------------------------------------------------------------------------
// Free routines, hooks and the per-thread record

TEST_F(Engine, HooksAndFreeRoutinesReachTheCallingThreadsEngine) {
  // Set before Serve because Serve does not touch the form input, the body or the variables.
  engine_.FormInput = "a=1&b=2&a=3";
  engine_.Body = "body bytes";
  engine_.Variables["HTTP COOKIE"] = "c=1";
  std::string out = Serve([] {
    std::string v;
    // The name "A" finds the "a" fields, and the two values come joined by CR LF, giving "1\r\n3".
    EngineHooks.ExtractFormField("A", "none", v);
    EngineHooks.WriteText("<" + v + ">");
    // A missing field yields the default "none"; WriteLine then adds CR LF after it.
    EngineHooks.ExtractFormField("zz", "none", v);
    EngineHooks.WriteLine(v);
    EngineHooks.GetHttpCookie(v);
    EngineHooks.WriteText(v);
    char buf[4];
    // Four bytes of "body bytes" are read, and "body" is written back.
    int n = EngineHooks.ReadData(buf, 4);
    EngineHooks.WriteData(buf, n);
    EXPECT_EQ(GetFormFieldNames(), (std::vector<std::string>{"a", "b", "a"}));
    // Another thread has no engine of its own.
    std::thread([] {
      EXPECT_EQ(CurrentEngine(), nullptr);
      EXPECT_EQ(ExtractFormField("a", "dflt"), "dflt");
      WriteText("lost");
    }).join();
  });
  EXPECT_EQ(out, kStatus + kHtml + "<1\r\n3>none\r\nc=1body");
}

TEST_F(Engine, LoadedWithAnOwnerMakesTheEngineCurrent) {
  // "owned" is created with an owner and "alone" without one; only LoadedAll on the owner makes an
  // engine current.
  platform::TComponent owner;
  auto* owned = new TTestEngine(&owner);
  TTestEngine alone;
  alone.Loaded();
  EXPECT_NE(CurrentEngine(), &alone);  // no owner: not made current
  owner.LoadedAll();
  EXPECT_EQ(CurrentEngine(), owned);
}

TEST_F(Engine, LocksAreRecursiveAndIgnoreNullHandles) {
  // Passes if nothing deadlocks or crashes: the same thread takes the lock twice, and null handles
  // are ignored by all three calls.
  TLockHandle lock = engine_.CreateLock();
  engine_.EnterLock(lock);
  engine_.EnterLock(lock);
  engine_.LeaveLock(lock);
  engine_.LeaveLock(lock);
  engine_.FreeLock(lock);
  engine_.EnterLock(nullptr);
  engine_.LeaveLock(nullptr);
  engine_.FreeLock(nullptr);
}

TEST_F(Engine, SettingsCopyBetweenEngines) {
  // AssignSettings copies the handler as well as plain fields; fields left unset in s keep their
  // defaults, such as AutoContentType "text/html".
  THttpEngineSettings s;
  s.AutoReadLimit = 5;
  s.TempDir = "up";
  s.NoCache = true;
  s.CGIMode = ServerThreadMode;
  bool fired = false;
  s.OnExecRequest = [&](THttpEngine*) { fired = true; };
  TTestEngine other;
  other.AssignSettings(s);
  EXPECT_EQ(other.AutoReadLimit, 5);
  EXPECT_EQ(other.TempDir, "up");
  EXPECT_TRUE(other.NoCache);
  EXPECT_EQ(other.CGIMode, ServerThreadMode);
  EXPECT_EQ(other.AutoContentType, "text/html");
  other.OnExecRequest(&other);
  EXPECT_TRUE(fired);
  // These are the defaults of a fresh engine: automatic header and input on, a read limit of
  // 10000, no buffering, no no-cache headers, normal mode.
  TTestEngine fresh;
  EXPECT_TRUE(fresh.AutoHttpHeader && fresh.AutoReadInput && !fresh.BufferedOutput && !fresh.NoCache);
  EXPECT_EQ(fresh.AutoReadLimit, 10000);
  EXPECT_EQ(fresh.CGIMode, NormalMode);
}

// ---------------------------------------------------------------------------
// The log

TEST_F(Engine, LogLineFormatUnderCgiLogDir) {
  // The nested directory does not exist yet; the expected read shows that WriteLog creates it.
  fs::path nested = dir_ / "a" / "b";
  setenv("CGI_LOG_DIR", nested.c_str(), 1);
  // Set by hand so both lines carry 417, then reset so later tests start from 0.
  RequestContext().RequestId = 417;
  // The tab and the escape byte each become a space, so the logged text is "first line [2J"; in
  // the regex, "[[]" matches a literal "[".
  THttpEngine::WriteLog("first\tline\x1b[2J");
  THttpEngine::WriteLog("second");
  RequestContext().RequestId = 0;
  std::string log = ReadFile(nested / "engine_test.Log");
  EXPECT_TRUE(std::regex_match(log, std::regex("[^\r\n]+ [^\r\n]+,  417 : first line [[]2J\r\n"
                                               "[^\r\n]+ [^\r\n]+,  417 : second\r\n")))
      << log;
}

TEST_F(Engine, LogBesideTheModuleWhenNoDirectoryIsNamed) {
  unsetenv("CGI_LOG_DIR");
  // TORVEX_BIN_DIR is the running module's directory; with no directory named, the log goes into
  // its Log subfolder.
  const fs::path logFile = fs::path(TORVEX_BIN_DIR) / "Log" / "engine_test.Log";
  EXPECT_EQ(THttpEngine::LogFilePath(), logFile.string());
  THttpEngine::WriteLog("beside the module");
  EXPECT_NE(ReadFile(logFile).find(" : beside the module\r\n"), std::string::npos);
  // Removed so that files do not pile up in the binary directory.
  fs::remove(logFile);

  // A log directory that cannot be made: the module's own directory.
  WriteFile(dir_ / "file", "x");
  setenv("CGI_LOG_DIR", (dir_ / "file" / "sub").c_str(), 1);
  EXPECT_EQ(THttpEngine::LogFilePath(), (fs::path(TORVEX_BIN_DIR) / "engine_test.Log").string());
}

// ---------------------------------------------------------------------------
// The end of a process

struct Noisy : platform::TComponent {
  explicit Noisy(const char* n) : name(n) {}
  // Prints on destruction so the death test can check the order in which components are freed.
  ~Noisy() override { fprintf(stderr, "freed %s\n", name); }
  const char* name;
};

TEST(EndProcessDeathTest, FreesTheApplicationsComponentsLastFirstAndExitsZero) {
  // Runs in a child process: EndProcess frees components in reverse order of adding and exits with
  // code 0, which the test checks against stderr.
  EXPECT_EXIT(
      {
        AddApplicationComponent(new Noisy("first"));
        AddApplicationComponent(new Noisy("second"));
        THttpEngine::EndProcess();
      },
      ::testing::ExitedWithCode(0), "freed second\nfreed first\n");
}

TEST(EndProcess, DoesNothingInALibrary) {
  // In library mode EndProcess returns instead of exiting; the flag is reset so the rest of the
  // process runs as an executable.
  SetLibraryModule(true);
  THttpEngine::EndProcess();
  SetLibraryModule(false);
  SUCCEED();
}

}  // namespace
