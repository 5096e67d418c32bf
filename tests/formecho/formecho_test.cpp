// formecho run as a CGI process: environment, standard input, standard output,
// its log beside the program, its uploads in temporary files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>

#include "tests/formecho/cgi_runner.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using torvex_test::CgiRequest;
using torvex_test::CgiRun;
using torvex_test::ReadFile;
using torvex_test::RunCgi;

namespace {

// 64-bit FNV-1a with the standard offset basis and prime, printed as 16 zero-padded hex digits so
// it can be compared with what formecho reports.
std::string Fnv1a64(const std::string& data) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char hex[17];
  snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// Each test runs its own copy of formecho in a fresh directory, so the Log
// folder and the upload files beside the program are its own.
class FormEcho : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = dir_ / "formecho";
    // Copied so that the Log folder and the upload files formecho makes beside itself land in
    // dir_; owner_all adds execute permission.
    fs::copy_file(fs::path(TORVEX_BIN_DIR) / "formecho", program_);
    fs::permissions(program_, fs::perms::owner_all);
  }

  // A request as lighttpd would start it; EXTRA adds or overrides variables.
  CgiRun Run(std::vector<std::string> extra, std::string input = {}, bool closeInput = true) {
    std::vector<std::string> env{"SERVER_SOFTWARE=lighttpd/1.4.69", "GATEWAY_INTERFACE=CGI/1.1",
                                 "SERVER_PROTOCOL=HTTP/1.1", "SCRIPT_NAME=/cgi-bin/formecho",
                                 "REQUEST_METHOD=GET"};
    for (const std::string& e : extra) {
      std::string name = e.substr(0, e.find('='));
      // Every entry beginning with the same "NAME=" is removed before the new one is added, so
      // "REQUEST_METHOD=POST" replaces "REQUEST_METHOD=GET"; the "=" in the match keeps SERVER
      // from removing SERVER_SOFTWARE.
      std::erase_if(env, [&](const std::string& x) { return x.compare(0, name.size() + 1, name + "=") == 0; });
      env.push_back(e);
    }
    CgiRequest request;
    request.environment = env;
    request.input = std::move(input);
    request.closeInput = closeInput;
    CgiRun run = RunCgi(program_.string(), request);
    EXPECT_FALSE(run.timedOut) << "formecho did not end";
    // Every Run expects a clean exit with code 0, and the child's standard error is shown if not.
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    return run;
  }

  std::string Log() { return ReadFile(dir_ / "Log" / "formecho.Log"); }

  torvex_test::TempDir tmp_{"formecho_test"};
  const fs::path dir_ = tmp_.path();
  fs::path program_;
};

const std::string kStatus = "HTTP/1.1 200 OK\r\n";
const std::string kType = "content-type:text/html\r\n\r\n";

// ---------------------------------------------------------------------------

TEST_F(FormEcho, GetEchoesQueryFieldsAndVariables) {
  // Values are decoded and then HTML-escaped; the two var values share one field line, joined by
  // CR LF; each named variable is echoed with a "$" prefix, and "executable path" falls back to
  // SCRIPT_NAME.
  CgiRun run = Run({"QUERY_STRING=name=Ann+Lee&tag=%3Cb%3E&var=REQUEST_METHOD&var=executable+path"});
  EXPECT_EQ(run.output, kStatus + kType +
                            "<pre>\r\n"
                            "name=Ann Lee\r\n"
                            "tag=&lt;b&gt;\r\n"
                            "var=REQUEST_METHOD\r\nexecutable path\r\n"
                            "$REQUEST_METHOD=GET\r\n"
                            "$executable path=/cgi-bin/formecho\r\n"
                            "</pre>\r\n");
}

TEST_F(FormEcho, PostReadsExactlyContentLengthBytes) {
  // Bytes after CONTENT_LENGTH are not part of the body.
  CgiRun run = Run({"REQUEST_METHOD=POST", "CONTENT_LENGTH=16", "CONTENT_TYPE=application/x-www-form-urlencoded",
                    "QUERY_STRING=ignored=1"},
                   "a=1&a=2&b=x%26y&c=3");
  // The 16 bytes end just after "b=x%26y&", so c=3 is never read; the query string is ignored for
  // POST, and %26 decodes to "&", which is escaped as "&amp;".
  EXPECT_EQ(run.output, kStatus + kType + "<pre>\r\na=1\r\n2\r\nb=x&amp;y\r\n</pre>\r\n");
}

// Only the two prefixed names, in any letter case, drop the status line; all other software keeps
// it.
TEST_F(FormEcho, StatusLineDependsOnServerSoftware) {
  struct Case {
    const char* software;
    bool statusLine;
  } cases[] = {{"lighttpd/1.4.69", true},
               {"Apache/2.4.57 (Debian)", false},
               {"apache", false},
               {"Netscape-Enterprise/6.0", false},
               {"Microsoft-IIS/10.0", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.software);
    CgiRun run = Run({std::string("SERVER_SOFTWARE=") + c.software, "QUERY_STRING=x=1"});
    EXPECT_EQ(run.output, (c.statusLine ? kStatus : "") + kType + "<pre>\r\nx=1\r\n</pre>\r\n");
  }
}

TEST_F(FormEcho, BufferedOutputCarriesContentLength) {
  const std::string body = "<pre>\r\nx=1\r\n</pre>\r\n";
  CgiRun run = Run({"FORMECHO_BUFFERED=1", "QUERY_STRING=x=1"});
  // FORMECHO_BUFFERED turns buffering on; the length is that of the 20-byte body, and the second
  // run shows the length line without the status line.
  EXPECT_EQ(run.output, kStatus + "content-type:text/html\r\ncontent-length:" + std::to_string(body.size()) +
                            "\r\n\r\n" + body);
  run = Run({"FORMECHO_BUFFERED=1", "SERVER_SOFTWARE=Apache/2.4", "QUERY_STRING=x=1"});
  EXPECT_EQ(run.output,
            "content-type:text/html\r\ncontent-length:" + std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST_F(FormEcho, BodyAtTheReadLimitIsReadAndOneByteMoreIsRefused) {
  // 10000 bytes equals the default read limit: the body is read and no log is made, while one byte
  // more empties the form and writes one log line.
  const std::string body = "f=" + std::string(9998, 'v');  // 10000 bytes
  CgiRun run = Run({"REQUEST_METHOD=POST", "CONTENT_LENGTH=10000"}, body);
  EXPECT_EQ(run.output, kStatus + kType + "<pre>\r\nf=" + std::string(9998, 'v') + "\r\n</pre>\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "Log" / "formecho.Log"));

  run = Run({"REQUEST_METHOD=POST", "CONTENT_LENGTH=10001"}, body + "v");
  EXPECT_EQ(run.output, kStatus + kType + "<pre>\r\n</pre>\r\n");
  std::string log = Log();
  EXPECT_TRUE(std::regex_match(log, std::regex(".+,  \\d{1,3} : Content length exceeds AutoReadLimit\r\n")))
      << log;
}

TEST_F(FormEcho, ReadLimitFromEnvironmentAndLogUnderCgiLogDir) {
  fs::path logDir = dir_ / "logs" / "cgi";  // created when missing
  // The limit is 20 and the body is 21 bytes: "a=" plus 17 digits plus "&" is 20, plus the one
  // byte stated beyond it; CGI_LOG_DIR sends the log to a nested directory that is created, and no
  // Log folder appears beside the program.
  CgiRun run = Run({"FORMECHO_READ_LIMIT=20", "CGI_LOG_DIR=" + logDir.string(), "REQUEST_METHOD=POST",
                    "CONTENT_LENGTH=21"},
                   "a=12345678901234567&");
  EXPECT_EQ(run.output, kStatus + kType + "<pre>\r\n</pre>\r\n");
  EXPECT_NE(ReadFile(logDir / "formecho.Log").find(" : Content length exceeds AutoReadLimit\r\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "Log"));
}

TEST_F(FormEcho, NonNumericContentLengthIsLoggedOnOneLine) {
  // The value comes from outside: its CR LF must not start a forged log line.
  CgiRun run = Run({"REQUEST_METHOD=POST", "CONTENT_LENGTH=12\r\n01/01/99 00:00:00,  1 : forged"}, "a=1");
  EXPECT_EQ(run.output, "");  // raised before anything was written: no header at all
  std::string log = Log();
  EXPECT_NE(log.find(" : Unhandled exception : '12  01/01/99 00:00:00,  1 : forged' is not a valid integer value"),
            std::string::npos)
      << log;
  // The CR LF in the value became two spaces, so the log's only newline is its last byte.
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "exactly one line";
}

TEST_F(FormEcho, BodyCutShortEndsTheRequest) {
  // Only 7 of the 5000 bytes arrive before standard input closes; formecho answers with what it
  // read and exits normally.
  CgiRun run = Run({"REQUEST_METHOD=POST", "CONTENT_LENGTH=5000"}, "a=1&b=2");
  EXPECT_EQ(run.output, kStatus + kType + "<pre>\r\na=1\r\nb=2\r\n</pre>\r\n");
}

// ---------------------------------------------------------------------------
// Multipart uploads

std::string Part(const std::string& boundary, const std::string& headers, const std::string& content) {
  // A part is the boundary line, its headers, an empty line, the content, and the CR LF that comes
  // before the next boundary.
  return "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content + "\r\n";
}

// Several MiB of bytes that look like everything a reader can trip on: CR LF,
// dashes, zero bytes and the first half of the boundary (the whole boundary
// inside a file would rightly split it).
std::string UploadBytes(size_t size, const std::string& boundary) {
  // A fixed seed gives the same bytes on every run; each step appends one piece, and resize cuts
  // off the overshoot of the last one.
  std::mt19937 gen(42);
  std::string data;
  data.reserve(size);
  while (data.size() < size) {
    switch (gen() % 8) {
      case 0: data += "\r\n--"; break;
      case 1: data += boundary.substr(0, gen() % (boundary.size() / 2)); break;  // never the whole line
      case 2: data += '\0'; break;
      default: data += static_cast<char>(gen());
    }
  }
  data.resize(size);
  return data + "\r\n";  // the file's own CR LF stays
}

TEST_F(FormEcho, MultipartUploadReachesItsTemporaryFileAndIsDeleted) {
  const std::string boundary = "----TorvexBoundary7MA4YWxkTrZu0gW";
  // More than 6 MiB, so the file spans many 64 KiB reads in both the runner and formecho.
  const std::string file = UploadBytes(6 * 1024 * 1024 + 123, boundary);
  std::string body = Part(boundary, "Content-Disposition: form-data; name=\"note\"", "50% off") +
                     Part(boundary,
                          "Content-Disposition: form-data; name=\"doc\"; filename=\"C:\\docs\\report.final.bin\"\r\n"
                          "Content-Type: application/octet-stream",
                          file) +
                     Part(boundary, "Content-Disposition: form-data; name=\"after\"", "x") + "--" + boundary +
                     "--\r\n";
  // The read limit is raised so that the large body is accepted; FORMECHO_CHECKSUMS makes formecho
  // print the size and hash of each uploaded file.
  CgiRun run = Run({"REQUEST_METHOD=POST", "FORMECHO_CHECKSUMS=1", "FORMECHO_READ_LIMIT=100000000",
                    "CONTENT_TYPE=multipart/form-data; boundary=" + boundary,
                    "CONTENT_LENGTH=" + std::to_string(body.size())},
                   body);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.output, m, std::regex("\r\ndoc_FILENAME=([^\r]+)\r\n"))) << run.output;
  const fs::path temp = m[1].str();
  EXPECT_EQ(temp.parent_path(), dir_) << "temporary files lie beside the program";
  EXPECT_EQ(temp.extension(), ".tmp");
  EXPECT_FALSE(fs::exists(temp)) << "deleted when the request ended";
  // The content type keeps its leading space, the file name appears exactly as sent, backslashes
  // included, and the size and hash must match the generated bytes.
  EXPECT_EQ(run.output, kStatus + kType + "<pre>\r\n" + "note=50% off\r\n" +
                            "doc_CONTENT_TYPE= application/octet-stream\r\n" +
                            "doc=C:\\docs\\report.final.bin\r\n" + "doc_FILENAME=" + temp.string() + "\r\n" +
                            "#doc_FILENAME size=" + std::to_string(file.size()) + " fnv1a64=" + Fnv1a64(file) +
                            "\r\n" + "after=x\r\n" + "</pre>\r\n");
  // Nothing else was left beside the program.
  for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path(), program_);
}

TEST_F(FormEcho, MultipartBodyCutShortDoesNotHang) {
  const std::string boundary = "xyzBOUNDARYxyz";
  std::string body = Part(boundary, "Content-Disposition: form-data; name=\"a\"", "1") +
                     Part(boundary,
                          "Content-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n"
                          "Content-Type: application/octet-stream",
                          std::string(300000, 'z'));
  // The body stops partway through the file while the length claims 5000000; the test only needs
  // formecho to end before the timeout, answer with a header and a closing pre, and leave no
  // temporary file.
  CgiRun run = Run({"REQUEST_METHOD=POST", "FORMECHO_READ_LIMIT=100000000",
                    "CONTENT_TYPE=multipart/form-data; boundary=" + boundary, "CONTENT_LENGTH=5000000"},
                   body);
  EXPECT_EQ(run.output.substr(0, kStatus.size() + kType.size()), kStatus + kType);
  EXPECT_NE(run.output.find("</pre>\r\n"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_TRUE(entry.path() == program_ || entry.path().filename() == "Log") << entry.path();
}

TEST_F(FormEcho, WithoutServerSoftwareItIsNoCgiRequest) {
  CgiRequest request;
  // With no SERVER_SOFTWARE and one argument, formecho does not treat the run as a CGI request: it
  // exits with code 2 and writes nothing.
  request.environment = {"REQUEST_METHOD=GET"};
  request.arguments = {"x"};
  CgiRun run = RunCgi(program_.string(), request);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "");
}

}  // namespace
