// The HTML template filter: writes a text (or a file) to the response through
// EngineHooks, replacing entries (a name between two "%" or two "#") by values
// of the request and keeping or dropping parts by IF/ELSEIF/ELSE/ENDIF entries.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/component.h"

namespace torvex {

// Condition levels 0..31; an IF nested deeper than that is counted, and
// everything inside it is dropped (see HtmlFilterContext::OverflowDepth).
inline constexpr int kFilterLevelCount = 32;

struct TFilterLevelState {
  bool Active = true;   // text and entries at this level are written
  bool Pending = true;  // no branch of this IF block has been taken yet
};

// The calling thread's condition state; it carries from one FilterText call to
// the next within a request.
struct HtmlFilterContext {
  int FilterLevel = 0;
  std::array<TFilterLevelState, kFilterLevelCount> FilterStates{};
  // IF blocks opened beyond the deepest level, not yet closed. While it is
  // above 0 nothing is written; their ENDIFs count it down again.
  int OverflowDepth = 0;
};

HtmlFilterContext& CurrentHtmlFilterContext();
// Back to the top level with output on. The engine calls it at the start of
// every request; THttpFileFilter::Execute calls it too.
void ResetHtmlFilterContext();

// &, <, >, " and ' as character references.
std::string HtmlEscape(std::string_view text);

class THttpTextFilterComponent;

// Offered every plain entry first. Handled comes in true; a handler that writes
// the value itself (EngineHooks.WriteText) leaves it true, one that sets it
// false lets the filter look the value up.
using THttpEntryEvent =
    std::function<void(platform::TComponent* sender, const std::string& entryName, bool& handled)>;
// Decides a condition; Value comes in false (a condition left unanswered is false).
using THttpLogicalEntryEvent =
    std::function<void(platform::TComponent* sender, const std::string& entryName, bool& value)>;

// Filters one text that arrives in pieces. An entry cut by a piece border is
// held back until the piece that completes it or shows it is no entry, so the
// output never depends on where the pieces were cut.
class THttpFilterStream {
 public:
  explicit THttpFilterStream(THttpTextFilterComponent& filter);
  void Write(std::string_view piece);
  // Ends the text: a held-back opening marker and what follows it are plain text.
  void Finish();

 private:
  void Emit(std::string_view text);
  void HandleEntry();
  void WriteEntryValue(const std::string& name);

  THttpTextFilterComponent& filter_;
  char marker_ = 0;            // marker that opened the entry in progress, 0 when none
  std::string between_;        // text after that marker so far
  bool keywordSpaces_ = false; // between_ is "IF" or "ELSEIF" followed by spaces only
};

class THttpTextFilterComponent : public platform::TComponent {
 public:
  explicit THttpTextFilterComponent(platform::TComponent* owner = nullptr);

  THttpEntryEvent OnHttpEntry;
  THttpLogicalEntryEvent OnHttpLogicalEntry;
  // Marker characters; set to "%#" by every FilterText.
  std::string Markers = "%#";
  // The marker character found last. Atomic because several request threads
  // may use one filter; it carries no meaning from one call to the next.
  std::atomic<char> FoundMarker{0};

  // Writes TEXT filtered through EngineHooks.WriteText. The condition state
  // carries over from earlier calls in the same request.
  void FilterText(const std::string& text);
  // 1-based position of the first marker character in TEXT, 0 when none;
  // sets FoundMarker to it.
  int FindMarker(const std::string& text);
  // True when TEXT (what stands between two markers) cannot be an entry.
  static bool HasInvalidChar(std::string_view text);

 private:
  friend class THttpFilterStream;
};

class THttpFileFilter : public THttpTextFilterComponent {
 public:
  explicit THttpFileFilter(platform::TComponent* owner = nullptr);

  // The template file: absolute, or relative to the program's own directory.
  // Empty means the program's file name with the extension "htm", beside it;
  // Execute stores that default here.
  std::string FileName;

  // Bytes read from the file per piece.
  static constexpr std::size_t kReadPieceSize = 64 * 1024;

  // Resets the condition state and streams the file, filtered, into the
  // response. Throws std::runtime_error "<Name> : Can not find file named <path>"
  // or "<Name> : open error <path>" before anything is written, and
  // "<Name> : read error <path>" when reading fails part way.
  void Execute();
};

}  // namespace torvex
