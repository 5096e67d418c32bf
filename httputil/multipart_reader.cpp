// Placeholder reader: replaced by the full ring reader.
#include "httputil/form_decoding.h"

namespace torvex {

void MultipartToUrlEncoded(std::string&, const std::string&, std::vector<std::string>&) {}

}  // namespace torvex
