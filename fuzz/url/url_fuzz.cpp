// Url-encoded form text: decoding, encoding, field look-up and the field-name
// list. The first byte gives the length of the looked-up name, the rest is the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/http_engine.h"
#include "httputil/form_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t nameLength = std::min<size_t>(data[0], size - 1);
  const std::string name = all.substr(1, nameLength);
  const std::string text = all.substr(1 + nameLength);

  const std::string decoded = torvex::UrlDecode(text);
  if (decoded.size() > text.size()) std::abort();
  const std::string encoded = torvex::UrlEncode(text);
  if (encoded.size() > text.size() * 3 || torvex::UrlDecode(encoded) != text) std::abort();

  const std::string value = torvex::GetUrlEncodedField(name, text, torvex::kNotAvailable);
  if (value != torvex::kNotAvailable && value.size() > decoded.size() + 2 * text.size()) std::abort();

  // The field-name list over the same text, and a look-up of every name in it.
  for (const std::string& n : torvex::FieldNamesFromText(text)) {
    std::string v = torvex::GetUrlEncodedField(n, text, torvex::kNotAvailable);
    (void)v;
  }
  return 0;
}
