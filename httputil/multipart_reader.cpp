// The multipart/form-data reader (RFC 7578, RFC 2046 section 5.1): turns the
// request body into url-encoded text and each uploaded file into a temporary
// file of its own.
//
// The body passes through one fixed 128 KiB ring. The boundary is the body's
// first line. Every byte is scanned once; a three-byte quick test guards the
// full comparison of the boundary (without its first two characters) ending at
// the scanned byte. A file part's bytes are flushed to its file whenever the
// scan passes 130972 bytes, keeping the last scanned bytes in the ring so that
// a delimiter found later is never partly written to the file.
//
// Choices for input the format leaves open:
// - A first line shorter than six characters is no boundary the quick test can
//   work with: the reader ends as on a failed read (form input emptied).
// - A part header line longer than 2047 characters is cut to its first 2047
//   characters; the rest of the line is skipped and reading goes on.
// - A value part (or a part's header block) that does not fit in the ring
//   while more body is to come ends the reading as a failed read, so the
//   application never sees a silently cut form.
// - Input that ends before CONTENT_LENGTH bytes have arrived (a read returns no
//   bytes) ends the reading as a failed read; it never waits.
// - A closing delimiter at the very end of the body without its CR LF still
//   ends the last part.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "httputil/engine_hooks.h"
#include "httputil/form_decoding.h"
#include "httputil/http_helpers.h"
#include "platform/files.h"
#include "platform/random.h"

namespace torvex {

namespace {

constexpr int64_t kRingSize = 131072;
constexpr int64_t kRingMask = kRingSize - 1;
constexpr int64_t kFlushAfter = 130972;  // a file part is flushed once scan passes this
constexpr int64_t kKeepOnFlush = 100;     // scanned bytes that stay in the ring
constexpr size_t kMaxBoundary = 254;
constexpr size_t kMaxHeaderLine = 2047;
constexpr size_t kMaxSentNameLength = 200;  // keeps temporary names within NAME_MAX
constexpr int kCreateAttempts = 100;

// CONTENT_LENGTH as a whole decimal number; 0 when missing, malformed or negative.
int64_t ParseContentLength(const std::string& text) {
  size_t b = 0;
  while (b < text.size() && (text[b] == ' ' || text[b] == '\t')) ++b;
  if (b < text.size() && text[b] == '+') ++b;
  int64_t value = 0;
  const char* first = text.data() + b;
  const char* last = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || first == last || value < 0) return 0;
  return value;
}

// The last component of a sent file name: the text after its last "/", "\" or ":".
std::string LastNameComponent(const std::string& sent) {
  size_t p = sent.find_last_of("/\\:");
  std::string last = p == std::string::npos ? sent : sent.substr(p + 1);
  if (last.size() > kMaxSentNameLength) last.resize(kMaxSentNameLength);
  return last;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The text after the first KEY followed by a double quote, up to the next
// double quote (or the line's end), blanks trimmed.
bool QuotedAfter(const std::string& line, const char* key, std::string& out) {
  std::string pattern = std::string(key) + "\"";
  size_t p = line.find(pattern);
  if (p == std::string::npos) return false;
  p += pattern.size();
  size_t q = line.find('"', p);
  out = TrimBlanks(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
  return true;
}

class MultipartReader {
 public:
  MultipartReader(std::string& data, const std::string& tempDir, std::vector<std::string>& uploads)
      : data_(data), tempDir_(tempDir), uploads_(uploads), ring_(new unsigned char[kRingSize + 1]) {
    ring_[kRingSize] = 0;
  }

  void Run() {
    std::string length;
    EngineHooks.GetVariable("CONTENT_LENGTH", length);
    remaining_ = ParseContentLength(length);
    if (remaining_ == 0) return;

    Fill();
    if (!failed_) {
      for (int64_t i = 0; i < count_ && i < static_cast<int64_t>(kMaxBoundary) && At(i) >= 0x20; ++i)
        boundary_.push_back(static_cast<char>(At(i)));
      if (boundary_.size() < 6) failed_ = true;
    }
    if (!failed_) {
      keep_ = std::max<int64_t>(kKeepOnFlush, static_cast<int64_t>(boundary_.size()) + 2);
      ScanLoop();
    }
    file_.Close();
    if (failed_) data_.clear();
  }

 private:
  unsigned char At(int64_t offset) const { return ring_[(start_ + offset) & kRingMask]; }

  // Reads up to the ring's free space, never past CONTENT_LENGTH.
  void Fill() {
    int64_t n = std::min(remaining_, kRingSize - count_);
    int64_t pos = (start_ + count_) & kRingMask;
    while (n > 0) {
      int64_t piece = std::min(n, kRingSize - pos);
      int64_t done = 0;
      while (done < piece) {
        int r = EngineHooks.ReadData(ring_.get() + pos + done, static_cast<int>(piece - done));
        if (r <= 0 || r > piece - done) {  // failure, or the input ended early
          failed_ = true;
          break;
        }
        done += r;
      }
      count_ += done;
      remaining_ -= done;
      if (failed_) return;
      n -= piece;
      pos = (pos + piece) & kRingMask;
    }
  }

  // The reader ends for want of bytes: a failure while more body is due.
  void OutOfBytes() {
    if (remaining_ > 0) failed_ = true;
    ended_ = true;
  }

  bool FullMatchAt(int64_t scan) const {
    const int64_t L = static_cast<int64_t>(boundary_.size());
    if (scan < 5 || scan < L - 3) return false;  // never look before the unconsumed bytes
    const unsigned char* b = reinterpret_cast<const unsigned char*>(boundary_.data());
    if (At(scan) != b[L - 1] || At(scan - 3) != b[L - 4] || At(scan - 5) != b[L - 6]) return false;
    for (int64_t j = 0; j <= L - 3; ++j)
      if (At(scan - j) != b[L - 1 - j]) return false;
    return true;
  }

  void ScanLoop() {
    const unsigned char last = static_cast<unsigned char>(boundary_.back());
    while (!failed_ && !ended_ && (remaining_ > 0 || count_ > 0)) {
      if (scan_ >= count_) {  // no delimiter in the received bytes
        OutOfBytes();
        break;
      }
      // Skip, in one contiguous stretch, the bytes that cannot pass the quick test.
      int64_t limit = count_;
      if (file_.IsOpen() && limit > kFlushAfter + 1) limit = kFlushAfter + 1;
      if (scan_ < limit) {
        int64_t pos = (start_ + scan_) & kRingMask;
        int64_t len = std::min(limit - scan_, kRingSize - pos);
        const void* hit = std::memchr(ring_.get() + pos, last, static_cast<size_t>(len));
        if (!hit) {
          scan_ += len;
          continue;
        }
        scan_ += static_cast<const unsigned char*>(hit) - (ring_.get() + pos);
      }
      if (FullMatchAt(scan_)) {
        Delimiter();
        if (failed_ || ended_) break;
      }
      if (scan_ > kFlushAfter && file_.IsOpen()) {
        Flush();
      } else {
        ++scan_;
      }
    }
  }

  // Writes LEN bytes from ring offset 0 (start) to the part's file.
  void WriteToFile(int64_t len) {
    int64_t pos = start_ & kRingMask;
    while (len > 0) {
      int64_t piece = std::min(len, kRingSize - pos);
      if (!file_.Write(ring_.get() + pos, static_cast<size_t>(piece))) {
        std::string why = platform::LastErrorText();
        file_.Close();
        throw std::runtime_error("Cannot write file " + tempPath_ + ". " + why);
      }
      len -= piece;
      pos = (pos + piece) & kRingMask;
    }
  }

  void Flush() {
    int64_t n = scan_ - keep_;
    WriteToFile(n);
    scan_ -= n;
    start_ = (start_ + n) & kRingMask;
    count_ -= n;
    Fill();
  }

  // The part's data ends before the delimiter line: back from the LF that ends
  // that line over the delimiter text, then over one LF and one CR. Returns the
  // offset of the last data byte (-1: none).
  int64_t DataEnd(int64_t lineEnd, bool dropLineBreak) const {
    int64_t off = lineEnd - 2;
    while (off >= 0 && At(off) >= 0x20) --off;
    if (!dropLineBreak) return off;
    if (off >= 0 && At(off) == '\n') --off;
    if (off >= 0 && At(off) == '\r') --off;
    return off;
  }

  void Delimiter() {
    // The delimiter line ends at the next LF (or, for a closing delimiter
    // without its CR LF, at the end of the body).
    while (scan_ < count_ && At(scan_) != '\n') ++scan_;
    if (scan_ >= count_ && remaining_ > 0) {
      failed_ = true;
      return;
    }

    if (!fieldName_.empty()) {
      if (file_.IsOpen()) {
        WriteToFile(DataEnd(scan_, true) + 1);
      } else {
        int64_t end = DataEnd(scan_, false);
        std::string value;
        for (int64_t i = 0; i <= end; ++i) {
          unsigned char c = At(i);
          if (c == 0) break;  // a value is text: a zero byte ends it
          value.push_back(static_cast<char>(c));
        }
        if (!value.empty() && value.back() == '\n') value.pop_back();
        if (!value.empty() && value.back() == '\r') value.pop_back();
        data_ += fieldName_ + "=" + UrlEncode(value) + "&";
      }
    }

    // Next part.
    file_.Close();
    fieldName_.clear();
    fileName_.clear();
    contentType_.clear();
    tempPath_.clear();
    count_ -= scan_;
    start_ = (start_ + scan_) & kRingMask;
    scan_ = 0;
    Fill();
    if (failed_) return;
    Headers();
  }

  // Reads the part's header lines; start is on the LF before each line.
  void Headers() {
    for (;;) {
      if (count_ <= 1) return OutOfBytes();
      if (At(1) == '\n') {
        Consume(2);
        break;
      }
      if (count_ <= 2) return OutOfBytes();
      if (At(2) == '\n') {
        Consume(3);
        break;
      }
      Consume(1);
      std::string line;
      int64_t off = 0;
      for (; off < count_ && At(off) != '\n'; ++off)
        if (At(off) >= 0x20 && line.size() < kMaxHeaderLine) line.push_back(static_cast<char>(At(off)));
      if (off >= count_) return OutOfBytes();
      Consume(off);
      HeaderLine(line);
    }
    if (!fileName_.empty()) StartFile();
    Fill();
  }

  void Consume(int64_t n) {
    start_ = (start_ + n) & kRingMask;
    count_ -= n;
  }

  void HeaderLine(const std::string& line) {
    std::string text;
    if (QuotedAfter(line, "name=", text)) fieldName_ = text;
    if (QuotedAfter(line, "filename=", text)) fileName_ = text;
    size_t p = line.find("Content-Type:");
    if (p != std::string::npos) {
      size_t b = p + std::strlen("Content-Type:");
      size_t e = b;
      while (e < line.size() && line[e] != ';' && static_cast<unsigned char>(line[e]) >= 0x20) ++e;
      std::string type = line.substr(b, e - b);
      contentType_ += type;
      data_ += fieldName_ + "_CONTENT_TYPE=" + UrlEncode(type) + "&";
    }
  }

  // Creates the part's temporary file: never an existing one, readable by the
  // owner only, always inside the temporary directory.
  void StartFile() {
    if (contentType_.empty()) contentType_ = "unknown";
    data_ += fieldName_ + "=" + UrlEncode(fileName_) + "&";
    const std::string module = OwnModuleName();
    const std::string sentName = LastNameComponent(fileName_);
    for (int attempt = 0;; ++attempt) {
      tempPath_ = BuildFilePath(module, tempDir_, false, std::to_string(platform::RandomBelow(9000000)) + sentName,
                                false, "tmp");
      if (file_.Open(tempPath_, platform::File::Mode::CreateNew, false, 0600)) break;
      if (errno != EEXIST || attempt + 1 >= kCreateAttempts)
        throw std::runtime_error("Cannot create file " + tempPath_ + ". " + platform::LastErrorText());
    }
    data_ += fieldName_ + "_FILENAME=" + UrlEncode(tempPath_) + "&";
    uploads_.push_back(tempPath_);
  }

  std::string& data_;
  const std::string& tempDir_;
  std::vector<std::string>& uploads_;
  std::unique_ptr<unsigned char[]> ring_;  // the ring plus one zero byte
  int64_t start_ = 0, count_ = 0, remaining_ = 0, scan_ = 0;
  int64_t keep_ = kKeepOnFlush;
  bool failed_ = false;
  bool ended_ = false;
  std::string boundary_;
  std::string fieldName_, fileName_, contentType_, tempPath_;
  platform::File file_;
};

}  // namespace

void MultipartToUrlEncoded(std::string& data, const std::string& tempDir, std::vector<std::string>& uploadedFiles) {
  MultipartReader(data, tempDir, uploadedFiles).Run();
}

}  // namespace torvex
