/*
 * Tests MultipartToUrlEncoded, which reads a multipart form body through the engine hooks. It
 * appends each field to the data string as a url-encoded name=value& item, and writes each
 * uploaded file to a new file in the given directory whose path it lists. Body builds the bodies
 * from Part values and InstallStringBody serves them in read sizes that cycle. Tests can thus vary
 * piece sizes, read failures and malformed input, then compare the output string and the written
 * files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "httputil/form_decoding.h"
#include "tests/httputil/string_body_hooks.h"
#include "tests/support/test_files.h"

namespace torvex {
namespace {

namespace fs = std::filesystem;
using torvex::testing::InstallStringBody;
using torvex::testing::StringBody;
using torvex_test::ReadFile;

const std::string kBoundary = "----TorvexFormBoundary7MA4YWxkTrZu0gW";

// The header lines of one part, written before the blank line that separates them from the
// content.
struct Part {
  std::string headers;  // each line ending CR LF
  std::string content;
};

Part Field(const std::string& name, const std::string& value) {
  return {"Content-Disposition: form-data; name=\"" + name + "\"\r\n", value};
}

Part Upload(const std::string& name, const std::string& fileName, const std::string& type, const std::string& content) {
  std::string h = "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName + "\"\r\n";
  if (!type.empty()) h += "Content-Type: " + type + "\r\n";
  return {h, content};
}

// Each part is --boundary CR LF, its headers, a blank line, the content and CR LF. The closing
// --boundary-- follows, with CR LF unless closingLineBreak is false.
std::string Body(const std::vector<Part>& parts, const std::string& boundary = kBoundary, bool closingLineBreak = true) {
  std::string b;
  for (const Part& p : parts) b += "--" + boundary + "\r\n" + p.headers + "\r\n" + p.content + "\r\n";
  b += "--" + boundary + "--";
  if (closingLineBreak) b += "\r\n";
  return b;
}

// Seeded, so a failing run sees the same bytes again.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

class MultipartReader : public ::testing::Test {
 protected:
  void TearDown() override { ResetEngineHooks(); }

  // Runs the reader over BODY, read in pieces of READSIZES (cycled).
  StringBody& Run(const std::string& body, std::vector<int> readSizes = {65536}, const std::string& initial = "") {
    StringBody& b = InstallStringBody(body, std::move(readSizes));
    data_ = initial;
    uploads_.clear();
    MultipartToUrlEncoded(data_, dir_, uploads_);
    return b;
  }

  // The output with temporary paths replaced by #1, #2, ... and the files' contents.
  std::string Normalised() const {
    std::string out = data_;
    for (size_t i = 0; i < uploads_.size(); ++i) {
      std::string encoded = UrlEncode(uploads_[i]);
      size_t p = out.find(encoded);
      if (p != std::string::npos) out.replace(p, encoded.size(), "#" + std::to_string(i + 1));
      out += "\n#" + std::to_string(i + 1) + ":" + ReadFile(uploads_[i]);
    }
    return out;
  }

  // Removes the last run's files so the directory does not collect them across loop rounds.
  void RemoveUploads() {
    for (const std::string& u : uploads_) fs::remove(u);
  }

  // Declared before dir_, which is initialised from it.
  torvex_test::TempDir tmp_{"torvex-multipart"};
  const std::string dir_ = tmp_.path().string();
  std::string data_;
  std::vector<std::string> uploads_;
};

TEST_F(MultipartReader, TextFieldsGiveOneItemEachInBodyOrder) {
  Run(Body({Field("note", "50% off"), Field("empty", ""), Field("multi", "line 1\r\nline 2\r\n"),
            Field("last", "x=y&z")}));
  // Each item ends in &. Spaces become +, % becomes %25 and CR LF becomes %0D%0A, = and & are
  // escaped, and an empty value still gives name=.
  EXPECT_EQ(data_, "note=50%25+off&empty=&multi=line+1%0D%0Aline+2%0D%0A&last=x%3Dy%26z&");
  EXPECT_TRUE(uploads_.empty());
  EXPECT_EQ(GetUrlEncodedField("multi", data_, kNotAvailable), "line 1\r\nline 2\r\n");
}

TEST_F(MultipartReader, FilePartGivesItsItemsAndATemporaryFile) {
  const std::string content = "first line\r\nsecond line\r\n";  // its own CR LF is kept
  Run(Body({Field("note", "50% off"), Upload("doc", "C:\\docs\\report.final.txt", "text/plain", content)}));
  ASSERT_EQ(uploads_.size(), 1u);
  const std::string path = uploads_[0];
  // The type item keeps the space after the header colon as +. The sent name is encoded with its
  // backslashes left as they are, and doc_FILENAME holds the temporary path.
  EXPECT_EQ(data_, "note=50%25+off&doc_CONTENT_TYPE=+text/plain&doc=C%3A\\docs\\report.final.txt&doc_FILENAME=" +
                       UrlEncode(path) + "&");
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir_));
  // The temporary name is up to seven digits, then the sent name's last part cut at its first dot,
  // then .tmp: report.final.txt gives report.
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("[0-9]{1,7}report\\.tmp")));
  EXPECT_EQ(ReadFile(path), content);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the owner may read or write the upload.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MultipartReader, FileWithoutContentTypeIsStillAFile) {
  Run(Body({Upload("f", "a.txt", "", "abc")}));
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_EQ(data_, "f=a.txt&f_FILENAME=" + UrlEncode(uploads_[0]) + "&");
  EXPECT_EQ(ReadFile(uploads_[0]), "abc");
}

TEST_F(MultipartReader, EmptyFileInputGivesContentTypeAndEmptyValueButNoFile) {
  Run(Body({Upload("f", "", "application/octet-stream", ""), Field("after", "1")}));
  // An empty file name gives the type item and an empty value, but no _FILENAME item and no file.
  EXPECT_EQ(data_, "f_CONTENT_TYPE=+application/octet%2Dstream&f=&after=1&");
  EXPECT_TRUE(uploads_.empty());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(MultipartReader, EmptyUploadedFileIsCreatedEmpty) {
  Run(Body({Upload("f", "empty.bin", "application/octet-stream", "")}));
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_EQ(ReadFile(uploads_[0]), "");
}

TEST_F(MultipartReader, LargeFileArrivesByteExact) {
  // Random bytes with line breaks and near-misses of the delimiter in them.
  std::string content = RandomBytes(400000, 1);
  // One passes the quick test and fails the full one, one fails at its last byte.
  const std::string nearMisses[] = {"\r\n--Y" + kBoundary.substr(1), "\r\n--" + kBoundary.substr(0, kBoundary.size() - 1) + "X"};
  // Each spot gets both near-misses, the second 60 bytes after the first. Some spots sit near
  // 131072, one of the read sizes below.
  for (size_t at : {100u, 130900u, 131000u, 131072u, 262100u, 399000u})
    for (const std::string& m : nearMisses) content.replace(at + (&m - nearMisses) * 60, m.size(), m);
  // The content ends in two line breaks, which must stay apart from the delimiter's own CR LF.
  content += "\r\n\r\n";
  const std::string body = Body({Field("a", "1"), Upload("big", "big.bin", "application/octet-stream", content),
                                 Field("b", "2")});
  for (const std::vector<int>& sizes : std::vector<std::vector<int>>{{65536}, {131072}, {1, 7, 4093}, {100000, 3}}) {
    Run(body, sizes);
    ASSERT_EQ(uploads_.size(), 1u);
    EXPECT_EQ(data_, "a=1&big_CONTENT_TYPE=+application/octet%2Dstream&big=big.bin&big_FILENAME=" +
                         UrlEncode(uploads_[0]) + "&b=2&");
    // EXPECT_TRUE avoids printing 400000-byte strings on failure.
    EXPECT_TRUE(ReadFile(uploads_[0]) == content) << "read sizes starting " << sizes[0];
    RemoveUploads();
  }
}

// A delimiter that straddles the point where the file is flushed is never
// partly written to the file.
TEST_F(MultipartReader, FileEndingAroundTheFlushPointArrivesWhole) {
  const std::string all = RandomBytes(131200, 6);
  // A usual boundary, and one longer than the 100 bytes a flush keeps at least.
  for (const std::string& boundary : {kBoundary, std::string(200, 'B')}) {
    // Every content length from 130600 to 131100 is tried, so the delimiter lands on each byte
    // around the flush point for both boundaries. ASSERT stops at the first bad length.
    for (size_t len = 130600; len <= 131100; ++len) {
      const std::string content = all.substr(0, len);
      Run(Body({Upload("f", "x.bin", "", content), Field("after", "2")}, boundary));
      ASSERT_EQ(uploads_.size(), 1u);
      ASSERT_TRUE(ReadFile(uploads_[0]) == content) << "length " << len << ", boundary " << boundary.size();
      ASSERT_THAT(data_, ::testing::EndsWith("&after=2&")) << "length " << len << ", boundary " << boundary.size();
      RemoveUploads();
    }
  }
}

TEST_F(MultipartReader, DelimiterInsideFileContentSplitsTheFile) {
  const std::string content = "head\r\n--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"tail\"\r\n\r\nrest";
  Run(Body({Upload("f", "x.txt", "text/plain", content)}));
  ASSERT_EQ(uploads_.size(), 1u);
  // The delimiter inside the content ends the file after head and starts a new part named tail.
  EXPECT_EQ(ReadFile(uploads_[0]), "head");
  EXPECT_THAT(data_, ::testing::EndsWith("&tail=rest&"));
}

TEST_F(MultipartReader, HostileFileNamesStayInTheTemporaryDirectory) {
  struct Row {
    std::string sent, pattern;
  };
  // Only the sent name's last part after a slash, backslash or colon is kept. Both .. and a
  // trailing slash leave no stem, and a long stem is cut to 200 characters.
  const Row rows[] = {
      {"../../etc/x", "[0-9]+x\\.tmp"},
      {"a/b\\c:d.txt", "[0-9]+d\\.tmp"},
      {"..", "[0-9]+\\.tmp"},
      {"dir/", "[0-9]+\\.tmp"},
      {"/etc/passwd", "[0-9]+passwd\\.tmp"},
      {std::string(400, 'n') + ".txt", "[0-9]+n{200}\\.tmp"},  // kept within the name length limit
  };
  for (const Row& r : rows) {
    Run(Body({Upload("f", r.sent, "text/plain", "data")}));
    ASSERT_EQ(uploads_.size(), 1u) << r.sent;
    fs::path p(uploads_[0]);
    EXPECT_EQ(p.parent_path(), fs::path(dir_)) << r.sent;
    EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex(r.pattern))) << p;
    EXPECT_EQ(ReadFile(uploads_[0]), "data");
    EXPECT_EQ(GetUrlEncodedField("f", data_, ""), r.sent);  // the sent name is passed on as sent
    RemoveUploads();
  }
}

TEST_F(MultipartReader, MissingTemporaryDirectoryRaisesTheSystemError) {
  InstallStringBody(Body({Field("a", "1"), Upload("f", "x.txt", "text/plain", "data")}));
  std::string data;
  std::vector<std::string> uploads;
  try {
    MultipartToUrlEncoded(data, dir_ + "/missing", uploads);
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    // The message names the path tried and gives the system's error text.
    EXPECT_THAT(e.what(), ::testing::HasSubstr(dir_ + "/missing/"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("No such file or directory"));
  }
  EXPECT_TRUE(uploads.empty());
}

TEST_F(MultipartReader, FailedReadEmptiesTheFormInputButKeepsCreatedFiles) {
  const std::string body = Body({Field("a", "1"), Upload("f", "x.bin", "", RandomBytes(300000, 2))});
  StringBody& b = InstallStringBody(body);
  // The read fails 200000 bytes in, inside the file content, after the upload file has been
  // created.
  b.failAt = 200000;
  data_ = "pre=1&";
  MultipartToUrlEncoded(data_, dir_, uploads_);
  // A failed read empties data_, including the item it held before the call.
  EXPECT_EQ(data_, "");
  ASSERT_EQ(uploads_.size(), 1u);
  EXPECT_TRUE(fs::exists(uploads_[0]));

  Run("", {});  // reset
  StringBody& first = InstallStringBody(body);
  // Failing on the first read leaves no file to list.
  first.failAt = 0;
  data_ = "pre=1&";
  uploads_.clear();
  MultipartToUrlEncoded(data_, dir_, uploads_);
  EXPECT_EQ(data_, "");
  EXPECT_TRUE(uploads_.empty());
}

TEST_F(MultipartReader, InputEndingEarlyEndsAsAFailedRead) {
  const std::string body = Body({Field("a", "1"), Upload("f", "x.bin", "", RandomBytes(200000, 3))});
  for (size_t cut : {body.size() / 2, body.size() - 1, size_t{10}}) {
    StringBody& b = InstallStringBody(body.substr(0, cut));
    // The claimed length is larger than the body, so the input runs out before the end.
    b.contentLength = std::to_string(body.size());
    data_.clear();
    uploads_.clear();
    MultipartToUrlEncoded(data_, dir_, uploads_);
    EXPECT_EQ(data_, "") << "cut at " << cut;
    RemoveUploads();
  }
}

TEST_F(MultipartReader, ContentLengthThatIsNoNumberReadsNothing) {
  const std::string body = Body({Field("a", "1")});
  // Empty, non-numeric, trailing-junk, negative, blank and too-large lengths are all refused
  // before any read, leaving data_ as it was.
  for (const char* length : {"", "abc", "12abc", "-5", " ", "99999999999999999999999"}) {
    StringBody& b = InstallStringBody(body);
    b.contentLength = length;
    data_ = "pre=1&";
    MultipartToUrlEncoded(data_, dir_, uploads_);
    EXPECT_EQ(data_, "pre=1&") << "CONTENT_LENGTH '" << length << "'";
    EXPECT_EQ(b.calls, 0);
  }
  StringBody& b = InstallStringBody(body);
  // Without a CONTENT_LENGTH variable nothing is read either.
  b.hasContentLength = false;
  MultipartToUrlEncoded(data_, dir_, uploads_);
  EXPECT_EQ(b.calls, 0);
}

TEST_F(MultipartReader, ReadsInBlocksAndNeverPastContentLength) {
  const std::string body = Body({Field("a", "1"), Upload("f", "x.bin", "", RandomBytes(500000, 4))});
  StringBody& b = InstallStringBody(body + "--trailing bytes that belong to nobody--");
  b.contentLength = std::to_string(body.size());
  MultipartToUrlEncoded(data_, dir_, uploads_);
  // Reading stops at exactly the claimed length and leaves the trailing bytes unread. About 500000
  // bytes in 64 KiB pieces take eight reads, so a limit of 20 leaves room for the splits.
  EXPECT_EQ(b.pos, body.size());
  EXPECT_LE(b.calls, 20);  // 64 KiB pieces, some split at the ring end
  EXPECT_THAT(data_, ::testing::StartsWith("a=1&f=x.bin&"));
}

TEST_F(MultipartReader, LeftOpenPoints) {
  // A first line shorter than six characters: no usable boundary, a failed read.
  const std::string shortBoundary = "--ab\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--ab--\r\n";
  // The preset pre=1& shows that the failure empties earlier data too.
  Run(shortBoundary, {65536}, "pre=1&");
  EXPECT_EQ(data_, "");
  // Six characters are enough.
  Run(Body({Field("a", "1")}, "abcd"));
  EXPECT_EQ(data_, "a=1&");

  // A header line over 2047 characters is cut; reading goes on.
  Part longLine = Field("long", "v1");
  longLine.headers = "Content-Disposition: form-data; name=\"long\"; x=\"" + std::string(3000, 'X') +
                     "\"; filename=\"lost.txt\"\r\n";
  Run(Body({longLine, Field("next", "v2")}));
  // The filename attribute was lost with the cut, so the part reads as a plain field.
  EXPECT_EQ(data_, "long=v1&next=v2&");
  EXPECT_TRUE(uploads_.empty());

  // A value that fits the ring is whole; one that does not ends as a failed read.
  const std::string fits(120000, 'a');
  Run(Body({Field("v", fits), Field("w", "2")}));
  EXPECT_EQ(data_, "v=" + fits + "&w=2&");
  Run(Body({Field("v", std::string(200000, 'a')), Field("w", "2")}));
  EXPECT_EQ(data_, "");
}

TEST_F(MultipartReader, LineEndingsAndBodyEnds) {
  // LF-only line breaks.
  Run("--" + kBoundary + "\nContent-Disposition: form-data; name=\"a\"\n\nvalue\n--" + kBoundary + "--\n");
  EXPECT_EQ(data_, "a=value&");
  // Closing delimiter without its CR LF at the very end of the body.
  Run(Body({Field("a", "1"), Field("last", "v")}, kBoundary, false));
  EXPECT_EQ(data_, "a=1&last=v&");
  // A body without closing delimiter: the fields before it only.
  Run("--" + kBoundary + "\r\n" + Field("a", "1").headers + "\r\n1\r\n--" + kBoundary + "\r\n" +
      Field("b", "2").headers + "\r\n2 but no end");
  EXPECT_EQ(data_, "a=1&");
  // A part without a name contributes nothing.
  Run(Body({{"Content-Type: text/plain\r\n", "anon"}, Field("a", "1")}));
  // A nameless part still gives its type item under an empty name, but no value item.
  EXPECT_EQ(data_, "_CONTENT_TYPE=+text/plain&a=1&");
}

// The same body, read in pieces of every size, gives the same output.
TEST_F(MultipartReader, GrindEveryReadSizeGivesTheSameResult) {
  const std::string small = Body({Field("note", "50% off"), Field("empty", ""),
                                  Upload("doc", "r.txt", "text/plain", "a\r\nb\r\n"),
                                  Upload("none", "", "application/octet-stream", ""), Field("z", "last")});
  Run(small);
  const std::string expected = Normalised();
  RemoveUploads();
  // Every read size from one byte to one past the body length, the last holding the whole body in
  // one read.
  for (int size = 1; size <= static_cast<int>(small.size()) + 1; ++size) {
    Run(small, {size});
    ASSERT_EQ(Normalised(), expected) << "read size " << size;
    RemoveUploads();
  }

  std::string content = RandomBytes(300000, 5);
  const std::string big = Body({Field("a", "1"), Upload("f", "big.bin", "", content), Field("b", "2")});
  Run(big);
  const std::string bigExpected = Normalised();
  RemoveUploads();
  // The large body is ground with a chosen set of sizes from one byte up to 131072.
  for (int size : {1, 2, 3, 5, 99, 100, 101, 4095, 65535, 130972, 131071, 131072}) {
    Run(big, {size});
    ASSERT_EQ(Normalised(), bigExpected) << "read size " << size;
    RemoveUploads();
  }
}

}  // namespace
}  // namespace torvex
