// The TORVEX.INI record: 1188 bytes, little-endian, fixed-capacity strings
// each preceded by a length byte. Shared by the mailer and the editor.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace torvex {

inline constexpr size_t kConfigRecordSize = 1188;

// The values of one record. Strings hold the characters only (no length byte).
struct ConfigRecord {
  int32_t Counter = 0;
  std::string AnswerFile;      // 255
  std::string FromAddress;     // 80
  std::string ToAddress;       // 80
  std::string CcAddress;       // 80
  std::string AttachmentFile;  // 255
  std::string Subject;         // 80
  std::string MailHost;        // 80
  std::string MailPort;        // 20
  std::string Options;         // 80
  std::string Reserved;        // 80
  std::string FormatMark;      // 80

  bool operator==(const ConfigRecord&) const = default;
};

// Where each string field lies in the record and how many characters it holds.
struct ConfigField {
  const char* name;
  size_t offset;    // of the length byte
  size_t capacity;  // characters after the length byte
  std::string ConfigRecord::*member;
};
inline constexpr size_t kCounterOffset = 0;
inline constexpr size_t kPaddingOffset = 1185;
inline constexpr size_t kConfigFieldCount = 11;
extern const std::array<ConfigField, kConfigFieldCount> kConfigFields;

// The capacity of a string field of ConfigRecord, by member.
size_t FieldCapacity(std::string ConfigRecord::*member);

// Raw bytes of one record, as held between a read and a write. Storing values
// sets only the counter, the length bytes and the characters; the bytes after
// each string and the padding keep what the buffer held before (zero when new).
class ConfigRecordBuffer {
 public:
  using Bytes = std::array<unsigned char, kConfigRecordSize>;

  ConfigRecordBuffer() { bytes_.fill(0); }
  explicit ConfigRecordBuffer(std::string_view record);  // short input: the rest stays zero

  // The values as a reader sees them: L characters after each length byte,
  // a length byte above the capacity read as the capacity.
  ConfigRecord Get() const;
  // Stores the values; strings longer than their capacity are cut.
  void Set(const ConfigRecord& values);

  int32_t Counter() const;
  void SetCounter(int32_t value);

  // Copies DATA over the first bytes (a whole record or a shorter fragment).
  void Overlay(std::string_view data);

  const Bytes& bytes() const { return bytes_; }
  std::string ToString() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  Bytes bytes_;
};

// One record's values from its bytes (a fragment shorter than a record leaves
// the missing bytes zero), and a record's bytes in a fresh zero buffer.
ConfigRecord ParseConfigRecord(std::string_view bytes);
std::string SerializeConfigRecord(const ConfigRecord& values);

// What the editor writes into a directory without TORVEX.INI.
ConfigRecord NewFileDefaults();

// Option letters: an empty field counts as "jj"; only a lower-case "j" is on.
bool DateLineOption(const std::string& options);
bool NumberMailOption(const std::string& options);
std::string MakeOptions(bool dateLine, bool numberMail);

// A configuration file that cannot be read, created or written; the message
// carries the system's reason.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace torvex
