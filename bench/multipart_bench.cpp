// Throughput of the multipart reader on one large upload, side by side with
// `cat` copying the same body into a file.
//
// Usage: multipart_bench [MiB (default 64)] [work directory (default $TMPDIR or /tmp)]
// The body is written to a fresh folder in the work directory; the reader gets it
// through engine hooks that read the file in the sizes it asks for, and writes
// the uploaded file into the same folder, so both sides read and write the same
// file system. Each side runs three times; the best run counts.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "httputil/engine_hooks.h"
#include "httputil/form_decoding.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

platform::File bodyFile;
std::string contentLength;

int ReadBody(void* buffer, int count) { return static_cast<int>(bodyFile.Read(buffer, static_cast<size_t>(count))); }
void Variable(const std::string& name, std::string& value) { value = name == "CONTENT_LENGTH" ? contentLength : ""; }

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 64;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = argc > 2 ? argv[2] : (tmp && *tmp ? tmp : "/tmp");
  std::string tmpl = base + "/torvex-multipart-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const std::string bodyPath = dir + "/body.bin";

  // The body: one small field and one file of MIB MiB of random bytes with
  // line breaks and dashes in them, as in real uploads.
  const std::string boundary = "----TorvexBenchBoundary7MA4YWxkTrZu0gW";
  {
    platform::File out;
    if (!out.Open(bodyPath, platform::File::Mode::Create)) {
      std::perror("body");
      return 1;
    }
    std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nbench\r\n--" +
                       boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"upload.bin\"\r\n" +
                       "Content-Type: application/octet-stream\r\n\r\n";
    out.Write(head);
    std::mt19937_64 gen(42);
    std::string block(1 << 20, '\0');
    for (long i = 0; i < mib; ++i) {
      for (size_t j = 0; j < block.size(); j += 8) {
        uint64_t r = gen();
        std::memcpy(&block[j], &r, 8);
      }
      for (size_t j = 0; j < block.size(); j += 997) block.replace(j, 4, "\r\n--");
      out.Write(block);
    }
    out.Write("\r\n--" + boundary + "--\r\n");
  }
  const auto bodySize = fs::file_size(bodyPath);
  contentLength = std::to_string(bodySize);
  const double mibs = static_cast<double>(bodySize) / (1024.0 * 1024.0);

  double bestCat = 1e9, bestReader = 1e9;
  for (int run = 0; run < 3; ++run) {
    const std::string copy = dir + "/cat-copy.bin";
    const std::string command = "cat '" + bodyPath + "' > '" + copy + "'";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "cat failed\n");
      return 1;
    }
    bestCat = std::min(bestCat, Seconds(std::chrono::steady_clock::now() - t0));
    fs::remove(copy);

    if (!bodyFile.Open(bodyPath, platform::File::Mode::Read)) {
      std::perror("body");
      return 1;
    }
    torvex::ResetEngineHooks();
    torvex::EngineHooks.ReadData = ReadBody;
    torvex::EngineHooks.GetVariable = Variable;
    std::string form;
    std::vector<std::string> uploads;
    t0 = std::chrono::steady_clock::now();
    torvex::MultipartToUrlEncoded(form, dir, uploads);
    bestReader = std::min(bestReader, Seconds(std::chrono::steady_clock::now() - t0));
    bodyFile.Close();
    if (uploads.size() != 1 || fs::file_size(uploads[0]) != static_cast<uintmax_t>(mib) << 20) {
      std::fprintf(stderr, "the upload did not arrive whole: %s\n", form.c_str());
      return 1;
    }
    for (const std::string& u : uploads) fs::remove(u);
  }
  fs::remove_all(dir);

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  const double catRate = mibs / bestCat, readerRate = mibs / bestReader;
  std::printf("body %.1f MiB in %s\n", mibs, base.c_str());
  std::printf("%-18s %10s %12s\n", "", "seconds", "MiB/s");
  std::printf("%-18s %10.3f %12.1f\n", "cat", bestCat, catRate);
  std::printf("%-18s %10.3f %12.1f\n", "multipart reader", bestReader, readerRate);
  std::printf("reader / cat throughput: %.2f (goal >= 0.50)\n", readerRate / catRate);
  std::printf("peak resident size of this program: %ld KiB\n", usage.ru_maxrss);
  return 0;
}
