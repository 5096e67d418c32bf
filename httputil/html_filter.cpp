/*
 * Expands template text in which a name between two equal markers (% or #) is an entry, replaced
 * by a handler's output, a variable, a form field or a clock value, while IF, ELSEIF, ELSE and
 * ENDIF entries switch output on and off per nesting level. THttpFilterStream holds an unfinished
 * entry across pieces, so FilterText can pass a whole string and THttpFileFilter::Execute can pass
 * file blocks with the same result. Nesting state lives in a per-thread HtmlFilterContext, which
 * Execute resets before each file. Levels past the last are only counted in OverflowDepth, and
 * output stays off until they close.
 */
#include "httputil/html_filter.h"

#include <stdexcept>

#include "httputil/engine_hooks.h"
#include "httputil/form_decoding.h"
#include "httputil/http_helpers.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace torvex {

namespace {

// Each thread keeps its own nesting state, so filters running on several threads do not mix
// levels.
thread_local HtmlFilterContext tFilterContext;

// Characters that cannot stand between two markers: control characters,
// space, ! " # % & ( ) , .
struct ForbiddenTable {
  bool forbidden[256] = {};
  // Runs at compile time, so the table needs no start-up code.
  constexpr ForbiddenTable() {
    for (int c = 0; c < 0x20; ++c) forbidden[c] = true;
    forbidden[0x7F] = true;
    for (unsigned char c : std::string_view(" !\"#%&(),.")) forbidden[c] = true;
  }
};
constexpr ForbiddenTable kForbidden;

inline bool IsForbidden(char c) { return kForbidden.forbidden[static_cast<unsigned char>(c)]; }

// Fixed to % and #; Write does not read the Markers field.
inline bool IsMarker(char c) { return c == '%' || c == '#'; }

// Trims only spaces, e.g. "  IF a " becomes "IF a".
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// Only S is upper-cased, so PREFIX must be written in capitals; "else" matches "ELSE".
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

// While OverflowDepth is above zero, output is off whatever the current level says.
bool Active(const HtmlFilterContext& ctx) {
  return ctx.OverflowDepth == 0 && ctx.FilterStates[ctx.FilterLevel].Active;
}

void WriteOut(std::string_view text) {
  if (!text.empty()) EngineHooks.WriteText(std::string(text));
}

// Seconds since local midnight, 0..86399.
int SecondsSinceMidnight() {
  platform::LocalTime t = platform::NowLocal();
  return t.hour * 3600 + t.minute * 60 + t.second;
}

// The program's own directory with its final "/".
std::string OwnDirectory() {
  std::string own = OwnModuleName();
  size_t slash = own.rfind('/');
  return slash == std::string::npos ? std::string() : own.substr(0, slash + 1);
}

// The program's own path with its file name's extension replaced by "htm".
std::string DefaultTemplateName() {
  std::string own = OwnModuleName();
  size_t slash = own.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The search starts at the file name, so dots in directories are ignored; "/srv/a.b.cgi" gives
  // "/srv/a.htm".
  size_t dot = own.find('.', nameStart);
  if (dot == std::string::npos) return own + ".htm";
  return own.substr(0, dot + 1) + "htm";
}

}  // namespace

HtmlFilterContext& CurrentHtmlFilterContext() { return tFilterContext; }

void ResetHtmlFilterContext() { tFilterContext = HtmlFilterContext{}; }

// Example: "a<b" becomes "a&lt;b".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------

THttpFilterStream::THttpFilterStream(THttpTextFilterComponent& filter) : filter_(filter) {}

void THttpFilterStream::Emit(std::string_view text) {
  if (Active(tFilterContext)) WriteOut(text);
}

// marker_ is 0 outside an entry. "x%NAME%y" emits "x", collects "NAME", handles it, then emits
// "y". Split as "x%NA" and "ME%y", it gives the same output because between_ carries over.
void THttpFilterStream::Write(std::string_view piece) {
  size_t i = 0;
  const size_t n = piece.size();
  while (i < n) {
    if (marker_ == 0) {
      // Plain text up to the next marker.
      size_t j = i;
      while (j < n && !IsMarker(piece[j])) ++j;
      Emit(piece.substr(i, j - i));
      if (j == n) return;
      marker_ = piece[j];
      filter_.FoundMarker.store(marker_, std::memory_order_relaxed);
      between_.clear();
      keywordSpaces_ = false;
      i = j + 1;
      continue;
    }
    // Inside a possible entry: take characters that may stand in a name.
    size_t j = i;
    while (j < n && !IsForbidden(piece[j])) ++j;
    if (j > i) {
      between_.append(piece.substr(i, j - i));
      keywordSpaces_ = false;
    }
    if (j == n) return;  // held back until the next piece
    char c = piece[j];
    if (c == marker_) {
      HandleEntry();
      marker_ = 0;
      between_.clear();
      i = j + 1;
    } else if (c == ' ' && (keywordSpaces_ || between_ == "IF" || between_ == "ELSEIF")) {
      between_ += ' ';
      keywordSpaces_ = true;
      i = j + 1;
    } else {
      // No entry: the marker and the text after it are plain text; C is looked
      // at again, since it may open the next entry.
      char m = marker_;
      marker_ = 0;
      Emit(std::string_view(&m, 1));
      Emit(between_);
      between_.clear();
      i = j;
    }
  }
}

// An entry left open at the end is plain text, so "50%" ends with its "%".
void THttpFilterStream::Finish() {
  if (marker_ == 0) return;
  char m = marker_;
  marker_ = 0;
  Emit(std::string_view(&m, 1));
  Emit(between_);
  between_.clear();
}

void THttpFilterStream::HandleEntry() {
  HtmlFilterContext& ctx = tFilterContext;
  std::string_view name = TrimBlanks(between_);
  const bool handler = static_cast<bool>(filter_.OnHttpLogicalEntry);

  // IF and ELSEIF are matched case-sensitively here, and before the case-blind ELSE test, which
  // would otherwise also match "ELSEIF ...".
  if (name.starts_with("IF ") || name.starts_with("ELSEIF ")) {
    const bool isIf = name.starts_with("IF ");
    std::string condition(TrimBlanks(name.substr(isIf ? 2 : 6)));
    // An IF at the last level, or inside an overflow, only deepens the overflow; ELSEIF inside an
    // overflow is ignored.
    if (ctx.OverflowDepth > 0 || (isIf && ctx.FilterLevel == kFilterLevelCount - 1)) {
      if (isIf) ++ctx.OverflowDepth;
      return;
    }
    if (isIf) {
      const bool outerActive = ctx.FilterStates[ctx.FilterLevel].Active;
      TFilterLevelState& s = ctx.FilterStates[++ctx.FilterLevel];
      // Pending means no branch of this IF has been taken yet. Without a handler the condition is
      // false.
      s.Pending = true;
      if (outerActive) {
        bool value = false;
        if (handler) filter_.OnHttpLogicalEntry(&filter_, condition, value);
        s.Active = value;
        s.Pending = !s.Active;
      } else {
        s.Active = false;
      }
    } else {
      const int l = ctx.FilterLevel;
      TFilterLevelState& s = ctx.FilterStates[l];
      // At level 0 there is no outer level, so an ELSE or ELSEIF there counts as inside an
      // inactive block and turns output off until ENDIF.
      const bool outerActive = l > 0 && ctx.FilterStates[l - 1].Active;
      if (s.Pending && outerActive) {
        // Once a branch is taken, Pending is false and later branches stay off. Without a handler,
        // no ELSEIF branch is ever taken.
        if (handler && !s.Active) {
          bool value = false;
          filter_.OnHttpLogicalEntry(&filter_, condition, value);
          s.Active = value;
        } else {
          s.Active = false;
        }
        s.Pending = !s.Active;
      } else {
        s.Active = false;
      }
    }
    return;
  }

  // Any name beginning with ELSE in any case, such as "elsewhere", is taken as ELSE here.
  if (StartsWithNoCase(name, "ELSE")) {
    if (ctx.OverflowDepth > 0) return;
    const int l = ctx.FilterLevel;
    TFilterLevelState& s = ctx.FilterStates[l];
    const bool outerActive = l > 0 && ctx.FilterStates[l - 1].Active;
    if (s.Pending && outerActive) {
      s.Active = true;
      s.Pending = false;
    } else {
      s.Active = false;
    }
    return;
  }

  // ENDIF must be exactly five letters; "ENDIFX" falls through to a value entry.
  if (name.size() == 5 && StartsWithNoCase(name, "ENDIF")) {
    if (ctx.OverflowDepth > 0) {
      --ctx.OverflowDepth;
      return;
    }
    // Resetting the level before leaving it lets an ENDIF at level 0 turn output back on after an
    // ELSE there.
    TFilterLevelState& s = ctx.FilterStates[ctx.FilterLevel];
    s.Active = true;
    s.Pending = true;
    if (ctx.FilterLevel > 0) --ctx.FilterLevel;
    return;
  }

  if (Active(ctx)) WriteEntryValue(std::string(name));
}

// Tried in this order: the handler (which clears handled to pass), a non-empty variable, the
// hidden input, a form field, then TIME or DATE. Any other name writes nothing.
void THttpFilterStream::WriteEntryValue(const std::string& name) {
  if (filter_.OnHttpEntry) {
    bool handled = true;
    filter_.OnHttpEntry(&filter_, name, handled);
    if (handled) return;
  }
  std::string value;
  EngineHooks.GetVariable(name, value);
  // An empty variable counts as missing and falls through to the form field.
  if (!value.empty() && value != kNotAvailable) {
    WriteOut(HtmlEscape(value));
    return;
  }
  if (name == "RANDOM_HIDDEN_INPUT") {
    WriteOut("<INPUT TYPE=\"HIDDEN\" NAME=\"RANDOM_HIDDEN_INPUT\" VALUE=\"" +
          std::to_string(SecondsSinceMidnight()) + "\">");
    return;
  }
  value.clear();
  EngineHooks.ExtractFormField(name, kNotAvailable, value);
  if (value != kNotAvailable) {
    WriteOut(HtmlEscape(value));
    return;
  }
  if (name == "TIME") {
    WriteOut(platform::FormatLongTime(platform::NowUtc()));
  } else if (name == "DATE") {
    WriteOut(platform::FormatShortDate(platform::NowUtc()));
  }
}

// ---------------------------------------------------------------------------

THttpTextFilterComponent::THttpTextFilterComponent(platform::TComponent* owner)
    : platform::TComponent(owner) {}

// Does not reset the nesting context, so levels left open by an earlier text carry over.
void THttpTextFilterComponent::FilterText(const std::string& text) {
  // Only written when changed, so threads sharing the filter do not race on it.
  if (Markers != "%#") Markers = "%#";
  THttpFilterStream stream(*this);
  stream.Write(text);
  stream.Finish();
}

// Returns the position of the first marker plus one, or 0 if there is none; for "ab#c" it returns
// 3.
int THttpTextFilterComponent::FindMarker(const std::string& text) {
  size_t pos = text.find_first_of(Markers);
  if (pos == std::string::npos) return 0;
  FoundMarker.store(text[pos], std::memory_order_relaxed);
  return static_cast<int>(pos) + 1;
}

// "IF  x" passes, while "a b" and "if x" do not.
bool THttpTextFilterComponent::HasInvalidChar(std::string_view text) {
  size_t i = 0;
  // One space after a leading IF or ELSEIF in capitals (more are tolerated).
  for (std::string_view keyword : {std::string_view("IF "), std::string_view("ELSEIF ")}) {
    if (text.starts_with(keyword)) {
      i = keyword.size();
      while (i < text.size() && text[i] == ' ') ++i;
      break;
    }
  }
  for (; i < text.size(); ++i)
    if (IsForbidden(text[i])) return true;
  return false;
}

// ---------------------------------------------------------------------------

THttpFileFilter::THttpFileFilter(platform::TComponent* owner) : THttpTextFilterComponent(owner) {}

void THttpFileFilter::Execute() {
  ResetHtmlFilterContext();
  if (FileName.empty()) FileName = DefaultTemplateName();
  // A relative name is taken from the program's own directory.
  const std::string path = FileName.starts_with('/') ? FileName : OwnDirectory() + FileName;

  if (!platform::FileExists(path))
    throw std::runtime_error(Name() + " : Can not find file named " + path);
  platform::File file;
  if (!file.Open(path, platform::File::Mode::Read))
    throw std::runtime_error(Name() + " : open error " + path);

  if (Markers != "%#") Markers = "%#";
  THttpFilterStream stream(*this);
  std::string piece(kReadPieceSize, '\0');
  for (;;) {
    long got = file.Read(piece.data(), piece.size());
    // Output already written for earlier blocks stays, and Finish is not reached.
    if (got < 0) throw std::runtime_error(Name() + " : read error " + path);
    if (got == 0) break;
    stream.Write(std::string_view(piece.data(), static_cast<size_t>(got)));
  }
  stream.Finish();
}

}  // namespace torvex
