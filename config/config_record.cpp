/*
 * Maps a ConfigRecord onto a fixed byte image: a little-endian 32-bit counter in the first four
 * bytes, then length-prefixed strings at the offsets in kConfigFields. Get and Set walk that
 * table, cutting each string to its capacity, and Overlay copies raw bytes over the front so a
 * short read changes only its prefix. New-file defaults and the two option letters live here too.
 */
#include "config/config_record.h"

#include <algorithm>
#include <cstring>

namespace torvex {

// Each field is one length byte at its offset and up to capacity bytes after it: AnswerFile at 4
// uses 1 + 255 bytes and ends at 260, where FromAddress starts.
const std::array<ConfigField, kConfigFieldCount> kConfigFields = {{
    {"AnswerFile", 4, 255, &ConfigRecord::AnswerFile},
    {"FromAddress", 260, 80, &ConfigRecord::FromAddress},
    {"ToAddress", 341, 80, &ConfigRecord::ToAddress},
    {"CcAddress", 422, 80, &ConfigRecord::CcAddress},
    {"AttachmentFile", 503, 255, &ConfigRecord::AttachmentFile},
    {"Subject", 759, 80, &ConfigRecord::Subject},
    {"MailHost", 840, 80, &ConfigRecord::MailHost},
    {"MailPort", 921, 20, &ConfigRecord::MailPort},
    {"Options", 942, 80, &ConfigRecord::Options},
    {"Reserved", 1023, 80, &ConfigRecord::Reserved},
    {"FormatMark", 1104, 80, &ConfigRecord::FormatMark},
}};

// A member missing from the table gives 0.
size_t FieldCapacity(std::string ConfigRecord::*member) {
  for (const auto& f : kConfigFields)
    if (f.member == member) return f.capacity;
  return 0;
}

ConfigRecordBuffer::ConfigRecordBuffer(std::string_view record) {
  bytes_.fill(0);
  Overlay(record);
}

void ConfigRecordBuffer::Overlay(std::string_view data) {
  // Longer data is cut to the buffer size; bytes past shorter data keep their old values.
  std::memcpy(bytes_.data(), data.data(), std::min(data.size(), bytes_.size()));
}

int32_t ConfigRecordBuffer::Counter() const {
  uint32_t v = uint32_t(bytes_[0]) | uint32_t(bytes_[1]) << 8 | uint32_t(bytes_[2]) << 16 |
               uint32_t(bytes_[3]) << 24;
  return static_cast<int32_t>(v);
}

void ConfigRecordBuffer::SetCounter(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<unsigned char>(v >> (8 * i));
}

ConfigRecord ConfigRecordBuffer::Get() const {
  ConfigRecord r;
  r.Counter = Counter();
  for (const auto& f : kConfigFields) {
    // The stored length is clamped to the capacity, so a bad length byte cannot reach into the
    // next field.
    size_t len = std::min<size_t>(bytes_[f.offset], f.capacity);
    r.*f.member = std::string(reinterpret_cast<const char*>(&bytes_[f.offset + 1]), len);
  }
  return r;
}

void ConfigRecordBuffer::Set(const ConfigRecord& values) {
  SetCounter(values.Counter);
  for (const auto& f : kConfigFields) {
    const std::string& s = values.*f.member;
    size_t len = std::min(s.size(), f.capacity);
    bytes_[f.offset] = static_cast<unsigned char>(len);
    std::memcpy(&bytes_[f.offset + 1], s.data(), len);
  }
}

ConfigRecord ParseConfigRecord(std::string_view bytes) { return ConfigRecordBuffer(bytes).Get(); }

std::string SerializeConfigRecord(const ConfigRecord& values) {
  ConfigRecordBuffer b;
  b.Set(values);
  return b.ToString();
}

ConfigRecord NewFileDefaults() {
  ConfigRecord r;
  r.Counter = 1;
  r.MailPort = "25";
  r.Options = "jj";
  r.FormatMark = "v1";
  return r;
}

// Empty options turn every flag on; otherwise only a 'j' at that position does: "jn" sets the date
// line only, and "j" leaves numbering off.
static bool OptionLetter(const std::string& options, size_t i) {
  if (options.empty()) return true;
  return options.size() > i && options[i] == 'j';
}

bool DateLineOption(const std::string& options) { return OptionLetter(options, 0); }
bool NumberMailOption(const std::string& options) { return OptionLetter(options, 1); }

// Gives the two letters the readers above take apart: true, false gives "jn".
std::string MakeOptions(bool dateLine, bool numberMail) {
  return std::string(1, dateLine ? 'j' : 'n') + (numberMail ? 'j' : 'n');
}

}  // namespace torvex
