// The template filter over fake engine hooks: output is captured per thread,
// request variables and form fields come from maps.
#include "httputil/html_filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "httputil/engine_hooks.h"
#include "httputil/form_decoding.h"
#include "httputil/http_helpers.h"
#include "platform/clock.h"
#include "tests/support/test_files.h"

namespace torvex {
namespace {

namespace fs = std::filesystem;
using torvex_test::WriteFile;

// Per-thread output, so the thread test can read what another thread wrote apart from the main
// thread's text.
thread_local std::string tOut;
// Size of each write, kept so the large-file test can show that output is streamed in pieces.
thread_local std::vector<size_t> tWriteSizes;
// Shared by all threads. Several names also appear in gFields, so the rows can show which source
// wins.
std::map<std::string, std::string> gVars;
std::map<std::string, std::string> gFields;

void FakeWriteText(const std::string& text) {
  tOut += text;
  tWriteSizes.push_back(text.size());
}
// A missing variable reads as empty; the rows show the filter then falls through to the form
// field.
void FakeGetVariable(const std::string& name, std::string& value) {
  auto it = gVars.find(name);
  value = it == gVars.end() ? std::string() : it->second;
}
// A missing field gives whatever default the filter passes in.
void FakeExtractFormField(const std::string& name, const std::string& def, std::string& value) {
  auto it = gFields.find(name);
  value = it == gFields.end() ? def : it->second;
}

class HtmlFilterTest : public ::testing::Test {
 protected:
  // Installs the fakes and resets the per-thread filter context so no open IF survives from an
  // earlier test. The name set here starts every error text in the file tests.
  void SetUp() override {
    EngineHooks.WriteText = FakeWriteText;
    EngineHooks.GetVariable = FakeGetVariable;
    EngineHooks.ExtractFormField = FakeExtractFormField;
    gVars = {{"REMOTE_ADDR", "10.0.0.7"},
             {"EMPTYVAR", ""},
             {"NAVAR", kNotAvailable},
             {"HTTP_USER_AGENT", "<script>alert('x')</script>"}};
    gFields = {{"name", "Jo"},
               {"REMOTE_ADDR", "from-form"},
               {"EMPTYVAR", "field-of-emptyvar"},
               {"multi", "a\r\nb"},
               {"empty", ""},
               {"markup", "a&b<c>\"d'e"}};
    tOut.clear();
    tWriteSizes.clear();
    ResetHtmlFilterContext();
    filter.SetName("RueckgabeHTML");
  }
  void TearDown() override { ResetEngineHooks(); }

  // Clears output and condition state first, so each template is judged on its own.
  std::string Filter(const std::string& text) {
    tOut.clear();
    ResetHtmlFilterContext();
    filter.FilterText(text);
    return tOut;
  }

  // Conditions in TRUECONDS answer true; every condition asked is recorded.
  void AnswerConditions(std::set<std::string> trueConds) {
    asked.clear();
    filter.OnHttpLogicalEntry = [this, trueConds](platform::TComponent* sender, const std::string& cond,
                                                  bool& value) {
      // The handler expects the filter as sender and a value that starts false.
      EXPECT_EQ(sender, &filter);
      EXPECT_FALSE(value);
      asked.push_back(cond);
      if (trueConds.count(cond)) value = true;
    };
  }

  THttpFileFilter filter;
  std::vector<std::string> asked;
};

struct Row {
  const char* text;
  const char* expected;
};

// An entry is a name closed by the same marker that opened it, % or #. Any text that does not form
// a valid entry is copied unchanged, as the rows show.
TEST_F(HtmlFilterTest, EntriesAndPlainText) {
  const Row rows[] = {
      {"Dear %name%,", "Dear Jo,"},
      {"Dear #name#,", "Dear Jo,"},
      {"Dear %nobody%,", "Dear ,"},
      {"%name%%name%#name#", "JoJoJo"},
      // A request variable wins over a form field; an empty or unavailable one falls through.
      {"%REMOTE_ADDR%", "10.0.0.7"},
      {"%EMPTYVAR%", "field-of-emptyvar"},
      {"[%NAVAR%]", "[]"},
      {"[%empty%]", "[]"},
      {"%multi%", "a\r\nb"},
      // Values of variables and fields are escaped.
      {"%markup%", "a&amp;b&lt;c&gt;&quot;d&#39;e"},
      {"%HTTP_USER_AGENT%", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      // Text that forms no entry passes unchanged.
      {"50% off", "50% off"},
      {"a # b", "a # b"},
      {"<body bgcolor=\"#FFFFFF\">", "<body bgcolor=\"#FFFFFF\">"},
      {"100%", "100%"},
      {"%name", "%name"},
      {"% name%", "% name%"},
      {"%na me%", "%na me%"},
      {"%a!b% %a\"b% %a&b% %a(b)% %a,b% %a.b%", "%a!b% %a\"b% %a&b% %a(b)% %a,b% %a.b%"},
      {"%a\tb% %a\nb% %a\x7f" "b%", "%a\tb% %a\nb% %a\x7f" "b%"},
      // A marker of the other kind inside a failed entry opens the next one.
      {"%x#name#", "%xJo"},
      {"#x%name%", "#xJo"},
      {"%a#b%", "%a#b%"},
      // Lower-case if is no condition, and its space makes it plain text.
      {"%if x% A %endif%", "%if x% A "},
      {"%IF x y%", "%IF x y%"},
      // ELSE and ELSEIF outside any IF switch output off until ENDIF.
      {"a%else%b%endif%c", "ac"},
      {"a%ELSEIF x%b%ENDIF%c", "ac"},
      {"a%ENDIF%b%endif%c", "abc"},
      // Without a condition handler every condition is false.
      {"%IF x%A%ELSE%B%ENDIF%", "B"},
      {"%IF x%A%ELSEIF y%B%ENDIF%C", "C"},
      {"%IF  x%A%Else%B%EndIf%", "B"},
      {"#IF x#A#ELSE#B#ENDIF#", "B"},
  };
  // Each row goes through Filter, so no condition state leaks from one row into the next.
  for (const Row& r : rows) EXPECT_EQ(Filter(r.text), r.expected) << "template: " << r.text;
}

TEST_F(HtmlFilterTest, ConditionsTakeFirstTrueBranch) {
  struct CondRow {
    const char* text;
    std::set<std::string> trueConds;
    const char* expected;
    std::vector<std::string> asked;
  };
  // With only b true, a is asked and fails, then b is asked and wins, and ELSE is skipped: the
  // output is 2 and asked is a, b. Once a branch is taken, no later condition is asked.
  const char* chain = "%IF a%1%ELSEIF b%2%ELSE%3%ENDIF%";
  const char* nested = "%IF a%[%IF b%x%ELSE%y%ENDIF%]%ELSE%z%ENDIF%";
  const CondRow rows[] = {
      {chain, {"a"}, "1", {"a"}},
      {chain, {"b"}, "2", {"a", "b"}},
      {chain, {"a", "b"}, "1", {"a"}},
      {chain, {}, "3", {"a", "b"}},
      {nested, {"a"}, "[y]", {"a", "b"}},
      {nested, {"a", "b"}, "[x]", {"a", "b"}},
      // Blocks inside a false branch write nothing and ask nothing.
      {nested, {"b"}, "z", {"a"}},
      {"%IF a%%IF b%X%ELSE%Y%ENDIF%%ELSE%Z%ENDIF%", {"b"}, "Z", {"a"}},
      {"%IF a%1%ELSEIF b%2%ELSEIF c%3%ENDIF%.", {"c"}, "3.", {"a", "b", "c"}},
      {"%IF   spaced%yes%ENDIF%", {"spaced"}, "yes", {"spaced"}},
      {"%ELSEIF  a%X%ENDIF%", {"a"}, "", {}},
  };
  // AnswerConditions runs per row so that asked holds only that row's questions.
  for (const CondRow& r : rows) {
    AnswerConditions(r.trueConds);
    EXPECT_EQ(Filter(r.text), r.expected) << "template: " << r.text;
    EXPECT_EQ(asked, r.asked) << "template: " << r.text;
    // Every row's IFs are balanced, so the nesting level must be back at zero.
    EXPECT_EQ(CurrentHtmlFilterContext().FilterLevel, 0) << "template: " << r.text;
  }
}

TEST_F(HtmlFilterTest, EntryHandlerComesFirstAndIsNotEscaped) {
  std::vector<std::string> offered;
  // Each name is offered to this handler first, with handled set true; setting it false hands the
  // name back to the usual lookup. Text the handler writes is not escaped, and entries in a false
  // branch are never offered, which is why hidden is missing from offered.
  filter.OnHttpEntry = [&](platform::TComponent* sender, const std::string& name, bool& handled) {
    EXPECT_EQ(sender, &filter);
    EXPECT_TRUE(handled);
    offered.push_back(name);
    if (name == "REMOTE_ADDR" || name == "own")
      EngineHooks.WriteText("<b>" + name + "</b>");
    else
      handled = false;
  };
  EXPECT_EQ(Filter("%REMOTE_ADDR% %own% %name% %IF x%%hidden%%ENDIF%"),
            "<b>REMOTE_ADDR</b> <b>own</b> Jo ");
  EXPECT_EQ(offered, (std::vector<std::string>{"REMOTE_ADDR", "own", "name"}));
}

TEST_F(HtmlFilterTest, SpecialValues) {
  const std::string out = Filter("%RANDOM_HIDDEN_INPUT%");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(out, m, std::regex("<INPUT TYPE=\"HIDDEN\" NAME=\"RANDOM_HIDDEN_INPUT\" "
                                                  "VALUE=\"([0-9]+)\">")))
      << out;
  // The number is only bounded below 86400 here.
  EXPECT_LT(std::stol(m[1]), 86400);

  // Reading the clock before and after lets the check pass even if a second ticks between the two
  // calls.
  const time_t before = platform::NowUtc();
  const std::string time = Filter("%TIME%");
  const std::string date = Filter("%DATE%");
  const time_t after = platform::NowUtc();
  EXPECT_TRUE(time == platform::FormatLongTime(before) || time == platform::FormatLongTime(after)) << time;
  EXPECT_TRUE(date == platform::FormatShortDate(before) || date == platform::FormatShortDate(after)) << date;
  EXPECT_FALSE(time.empty());

  // Only in capitals; a form field of the name wins over the clock.
  EXPECT_EQ(Filter("[%time%%date%%random_hidden_input%]"), "[]");
  gFields["TIME"] = "<noon>";
  EXPECT_EQ(Filter("%TIME%"), "&lt;noon&gt;");
}

TEST_F(HtmlFilterTest, ConditionStateCarriesAcrossCallsAndStaysPerThread) {
  // The filter is shared, but its condition state belongs to each thread. The main thread's open
  // false IF hides hidden Jo, while the new thread starts at level zero and writes other Jo into
  // its own tOut.
  filter.FilterText("before%IF x%");
  filter.FilterText("hidden %name%");

  std::string otherThread;
  std::thread([&] {
    filter.FilterText("other %name%");
    otherThread = tOut;
  }).join();
  EXPECT_EQ(otherThread, "other Jo");

  filter.FilterText("%ENDIF%after");
  EXPECT_EQ(tOut, "beforeafter");

  filter.FilterText("%IF x%");
  // The reset drops the IF left open on the line before, so shown is written.
  ResetHtmlFilterContext();
  filter.FilterText("shown");
  EXPECT_EQ(tOut, "beforeaftershown");
}

TEST_F(HtmlFilterTest, IfNestedBeyondDeepestLevelIsDroppedWithItsBranches) {
  AnswerConditions({"t"});
  std::string text, expected;
  // kFilterLevelCount - 1 true IFs fill every level, each writing its number. The next IF cannot
  // be held, so it and everything up to its own ENDIF write nothing, including the nested IF and
  // the ELSE. With a count of 4, for example, three IFs open and the expected output is
  // 123backend.
  for (int i = 1; i < kFilterLevelCount; ++i) text += "%IF t%" + std::to_string(i);
  for (int i = 1; i < kFilterLevelCount; ++i) expected += std::to_string(i);
  text += "%IF t%deep%IF t%deeper%ENDIF%%ELSE%else%ENDIF%back";
  expected += "back";
  for (int i = 1; i < kFilterLevelCount; ++i) text += "%ENDIF%";
  text += "end";
  expected += "end";
  EXPECT_EQ(Filter(text), expected);
  // Both the level and the overflow depth must return to zero after the matching ENDIFs.
  EXPECT_EQ(CurrentHtmlFilterContext().FilterLevel, 0);
  EXPECT_EQ(CurrentHtmlFilterContext().OverflowDepth, 0);
}

TEST_F(HtmlFilterTest, MarkerHelpers) {
  // FindMarker gives the 1-based position of the first % or #, and 0 when there is none. In ab#c%
  // the # at index 2 gives 3 and is recorded in FoundMarker.
  EXPECT_EQ(filter.FindMarker("abc"), 0);
  EXPECT_EQ(filter.FindMarker("ab#c%"), 3);
  EXPECT_EQ(filter.FoundMarker.load(), '#');
  EXPECT_EQ(filter.FindMarker("%"), 1);
  EXPECT_EQ(filter.FoundMarker.load(), '%');

  // Valid names hold letters, digits, -, _ and :, and may hold spaces only after a capital IF or
  // ELSEIF. A leading or trailing space, a second word, punctuation, a marker or a control
  // character makes a name invalid.
  for (const char* ok : {"name", "REMOTE_ADDR", "IF x", "IF   x", "ELSEIF x", "ELSE", "ENDIF", "a-b_c:d"})
    EXPECT_FALSE(THttpTextFilterComponent::HasInvalidChar(ok)) << ok;
  for (const char* bad : {"a b", " x", "x ", "if x", "IF x y", "ELSE x", "a.b", "a,b", "a#b", "a%b", "a\x01"})
    EXPECT_TRUE(THttpTextFilterComponent::HasInvalidChar(bad)) << bad;
}

// The same text cut into two pieces at every offset, and fed byte by byte,
// gives the same output as in one piece.
TEST_F(HtmlFilterTest, PieceBordersNeverChangeTheOutput) {
  AnswerConditions({"t"});
  const std::string text =
      "<p bgcolor=\"#FFFFFF\">Dear %name%, 50% off #name# %IF f%no%ELSEIF  t%yes %multi%%ELSE%no%ENDIF%"
      "%a#name#%x y% %IF t%%markup%%ENDIF% 100%";
  // The one-piece result is pinned to a literal first, so every cut is compared against known
  // output. In it, %a#name#%x y% shows a failed entry whose # opens #name#.
  const std::string expected = Filter(text);
  ASSERT_EQ(expected,
            "<p bgcolor=\"#FFFFFF\">Dear Jo, 50% off Jo yes a\r\nb%aJo%x y% a&amp;b&lt;c&gt;&quot;d&#39;e 100%");
  // Cuts run from 0 to the full size, so an empty first or last piece is covered. Finish writes
  // whatever the stream still holds, such as the trailing 100%.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    tOut.clear();
    ResetHtmlFilterContext();
    THttpFilterStream stream(filter);
    stream.Write(std::string_view(text).substr(0, cut));
    stream.Write(std::string_view(text).substr(cut));
    stream.Finish();
    EXPECT_EQ(tOut, expected) << "cut at " << cut;
  }
  tOut.clear();
  ResetHtmlFilterContext();
  THttpFilterStream stream(filter);
  for (char c : text) stream.Write(std::string_view(&c, 1));
  stream.Finish();
  EXPECT_EQ(tOut, expected);
}

// ---------------------------------------------------------------------------
// Execute over real files.

class HtmlFileFilterTest : public HtmlFilterTest {
 protected:
  // Files written beside the program lie outside the temporary directory, so they are removed
  // here.
  void TearDown() override {
    std::error_code ec;
    for (const auto& f : besideProgram) fs::remove(f, ec);
    HtmlFilterTest::TearDown();
  }
  // Returns the text of a runtime_error thrown by Execute, or (no error) when none is thrown.
  std::string ExecuteMessage() {
    try {
      filter.Execute();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "(no error)";
  }
  static std::string ProgramDir() { return fs::path(OwnModuleName()).parent_path().string() + "/"; }

  // Declared before dir, which is initialised from it.
  torvex_test::TempDir tmp_{"torvex-filter"};
  const fs::path dir = tmp_.path();
  std::vector<fs::path> besideProgram;
};

TEST_F(HtmlFileFilterTest, ExecuteFiltersFileAndResetsConditions) {
  WriteFile(dir / "answer.htm", "<html>Thanks %name%%IF x%hidden%ENDIF%</html>");
  filter.FileName = (dir / "answer.htm").string();
  // Execute starts from a cleared condition state, so this open false IF does not hide the file's
  // text.
  filter.FilterText("%IF x%");  // left open by earlier text
  tOut.clear();
  filter.Execute();
  EXPECT_EQ(tOut, "<html>Thanks Jo</html>");
}

TEST_F(HtmlFileFilterTest, LargeTemplateWithEntriesAcrossPieceBorders) {
  AnswerConditions({"t"});
  const size_t piece = THttpFileFilter::kReadPieceSize;
  std::string text, expected;
  // Filler up to START, then ENTRY, so that a piece border falls inside it.
  auto place = [&](size_t start, char fill, bool fillShown, const std::string& entry, const std::string& value) {
    const std::string filler(start - text.size(), fill);
    text += filler + entry;
    expected += (fillShown ? filler : "") + value;
  };
  place(1 * piece - 3, 'a', true, "%name%", "Jo");
  place(2 * piece - 1, 'b', true, "#name#", "Jo");
  place(3 * piece - 2, 'c', true, "%IF t%", "");
  place(4 * piece - 3, 'd', true, "%ELSE%", "");
  // This filler sits in the ELSE branch of a true condition, so it is hidden.
  place(5 * piece - 4, 'e', false, "%ENDIF%", "");
  place(6 * piece - 1, 'f', true, "%x y% ", "%x y% ");
  place(7 * piece - 2, 'g', true, "%name%", "Jo");
  text += "tail 50% off";
  expected += "tail 50% off";

  WriteFile(dir / "big.htm", text);
  filter.FileName = (dir / "big.htm").string();
  filter.Execute();
  EXPECT_EQ(tOut.size(), expected.size());
  // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing the very long strings.
  EXPECT_TRUE(tOut == expected);
  // The condition is asked only once, even though its IF crosses a piece border.
  EXPECT_EQ(asked, std::vector<std::string>{"t"});
  // Streamed: no single write holds more than one piece.
  EXPECT_LE(*std::max_element(tWriteSizes.begin(), tWriteSizes.end()), piece);
}

TEST_F(HtmlFileFilterTest, ErrorTexts) {
  const std::string missing = (dir / "missing.htm").string();
  filter.FileName = missing;
  EXPECT_EQ(ExecuteMessage(), "RueckgabeHTML : Can not find file named " + missing);

  fs::create_directory(dir / "folder.htm");
  filter.FileName = (dir / "folder.htm").string();
  EXPECT_EQ(ExecuteMessage(), "RueckgabeHTML : Can not find file named " + filter.FileName);

  // A socket file exists but cannot be opened, even by root.
  const std::string sock = (dir / "sock.htm").string();
  // Creates a Unix socket at sock with an external interpreter. The assert requires the command to
  // succeed.
  const std::string cmd = "/usr/bin/python3 -c \"import socket,sys; "
                          "socket.socket(socket.AF_UNIX).bind(sys.argv[1])\" '" + sock + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  filter.FileName = sock;
  EXPECT_EQ(ExecuteMessage(), "RueckgabeHTML : open error " + sock);

  // Reading that fails part way is an error, not a short page.
  filter.FileName = "/proc/self/mem";
  // Reading this file fails part way through.
  EXPECT_EQ(ExecuteMessage(), "RueckgabeHTML : read error /proc/self/mem");

  // None of the failures wrote any output.
  EXPECT_EQ(tOut, "");
}

TEST_F(HtmlFileFilterTest, NamesResolveBesideTheProgram) {
  const std::string program = OwnModuleName();
  const std::string base = fs::path(program).filename().string();
  // The default template is the program's file name up to its first dot, plus .htm, in the
  // program's directory.
  const fs::path byDefault = ProgramDir() + base.substr(0, base.find('.')) + ".htm";
  // The process id keeps concurrent runs from sharing one file.
  const std::string relative = "html_filter_test_" + std::to_string(::getpid()) + ".htm";
  besideProgram = {byDefault, ProgramDir() + relative};
  WriteFile(byDefault, "default %name%");
  WriteFile(ProgramDir() + relative, "relative %name%");

  filter.FileName.clear();
  filter.Execute();
  EXPECT_EQ(tOut, "default Jo");
  // Execute stores the resolved default name back in FileName.
  EXPECT_EQ(filter.FileName, byDefault.string());

  tOut.clear();
  // A relative name is found beside the program.
  filter.FileName = relative;
  filter.Execute();
  EXPECT_EQ(tOut, "relative Jo");
}

}  // namespace
}  // namespace torvex
