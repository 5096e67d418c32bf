// Fuzzes the TORVEX.INI record reader: any bytes, taken record by record as the
// file reader does, must parse, and storing the parsed values back must give
// the same values again. The line-list splitter gets the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config_record.h"
#include "config/line_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  torvex::ConfigRecordBuffer buffer;
  for (size_t pos = 0; pos < input.size(); pos += torvex::kConfigRecordSize) {
    buffer.Overlay(input.substr(pos, torvex::kConfigRecordSize));
    torvex::ConfigRecord values = buffer.Get();
    torvex::ConfigRecordBuffer copy = buffer;
    copy.Set(values);
    if (!(copy.Get() == values)) std::abort();
  }
  auto lines = torvex::SplitLines(input);
  if (torvex::SplitLines(torvex::JoinLines(lines)) != lines) std::abort();
  return 0;
}
