// Files and folders: whole-file reads, atomic replacement, opens with an
// exclusive advisory lock, wildcard search, modification times.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

bool FileExists(const std::string& path);       // a regular file (or anything but a folder)
bool DirectoryExists(const std::string& path);
bool CreateDirectory(const std::string& path);  // one level; true when it exists afterwards
bool CreateDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
std::string LastErrorText();                    // strerror of the last failed call on this thread

bool ReadWholeFile(const std::string& path, std::string& data);

// Replaces PATH whole: the data goes to a temporary file in the same folder,
// is flushed to disk and renamed over PATH, so no reader ever sees it half
// written or missing. On failure PATH is untouched and ERROR (if given) says why.
bool WriteFileAtomic(const std::string& path, const std::string& data, std::string* error = nullptr);

struct FileInfo {
  std::string name;  // name without folder
  std::string path;  // full path
  int64_t size = 0;
  time_t modified = 0;
  bool isDirectory = false;
};

// Files matching a wildcard pattern ("*" and "?" in the last component).
std::vector<FileInfo> FindFiles(const std::string& pattern);
bool GetFileInfo(const std::string& path, FileInfo& info);
bool SetModificationTime(const std::string& path, time_t when);

// An open file descriptor. Shared opens take no lock; an exclusive open holds
// flock(LOCK_EX) while the file is open and fails at once when another holder
// has it, so the caller decides how to retry.
class File {
 public:
  enum class Mode {
    Read,          // existing file, read only
    ReadWrite,     // existing file
    Create,        // create or truncate, write
    CreateNew,     // must not exist (O_EXCL), write
    Append,        // create if missing, append
  };
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool Open(const std::string& path, Mode mode, bool exclusive = false, int permissions = 0644);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }

  // Read: up to N bytes, 0 at end, -1 on error. Write: all bytes or false.
  long Read(void* buf, size_t n);
  bool Write(const void* buf, size_t n);
  bool Write(const std::string& s) { return Write(s.data(), s.size()); }
  bool Seek(int64_t offset);
  int64_t Size() const;

 private:
  int fd_ = -1;
};

// An advisory lock on a lock file, held until destroyed. Locks die with their
// process, so a crashed holder never blocks others for ever.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Waits up to TIMEOUT_MS (negative: no limit) for the lock; false on time-out.
  bool Acquire(const std::string& lockPath, int timeoutMs = -1);
  bool TryAcquire(const std::string& lockPath) { return Acquire(lockPath, 0); }
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
