// Random template text through the HTML filter with fake engine hooks. The
// first byte picks the handlers and a piece size; the output filtered in one
// piece must equal the output streamed in pieces, and the condition state must
// stay in range.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "httputil/engine_hooks.h"
#include "httputil/form_decoding.h"
#include "httputil/html_filter.h"

namespace {

std::string gOut;

void WriteText(const std::string& text) { gOut += text; }
void GetVariable(const std::string& name, std::string& value) {
  // Fixed answers for the clock entries keep two runs comparable.
  if (name == "TIME" || name == "DATE" || name == "RANDOM_HIDDEN_INPUT" || name == "v")
    value = "<" + name + ">";
  else if (name == "na")
    value = torvex::kNotAvailable;
  else
    value.clear();
}
void ExtractFormField(const std::string& name, const std::string& def, std::string& value) {
  value = name == "f" ? "a&b\r\n'c\"" : name == "e" ? "" : def;
}

std::string Run(torvex::THttpTextFilterComponent& filter, std::string_view text, size_t pieceSize) {
  gOut.clear();
  torvex::ResetHtmlFilterContext();
  if (pieceSize == 0) {
    filter.FilterText(std::string(text));
  } else {
    torvex::THttpFilterStream stream(filter);
    for (size_t i = 0; i < text.size(); i += pieceSize) stream.Write(text.substr(i, pieceSize));
    stream.Finish();
  }
  const torvex::HtmlFilterContext& ctx = torvex::CurrentHtmlFilterContext();
  if (ctx.FilterLevel < 0 || ctx.FilterLevel >= torvex::kFilterLevelCount || ctx.OverflowDepth < 0)
    __builtin_trap();
  return gOut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  torvex::EngineHooks.WriteText = WriteText;
  torvex::EngineHooks.GetVariable = GetVariable;
  torvex::EngineHooks.ExtractFormField = ExtractFormField;

  const uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  torvex::THttpTextFilterComponent filter;
  if (flags & 1)
    filter.OnHttpLogicalEntry = [](platform::TComponent*, const std::string& cond, bool& value) {
      value = cond.size() % 2 == 1;
    };
  if (flags & 2)
    filter.OnHttpEntry = [](platform::TComponent*, const std::string& name, bool& handled) {
      if (!name.empty() && name[0] == 'h')
        torvex::EngineHooks.WriteText("[" + name + "]");
      else
        handled = false;
    };

  const std::string whole = Run(filter, text, 0);
  const size_t pieceSize = 1 + (flags >> 2);
  if (Run(filter, text, pieceSize) != whole) __builtin_trap();
  if (text.find_first_of("%#") == std::string_view::npos && whole != text) __builtin_trap();
  torvex::ResetEngineHooks();
  return 0;
}
