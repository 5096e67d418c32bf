/*
 * Wraps POSIX file calls: stat-based existence tests, recursive folder creation, whole-file reads,
 * atomic replacement through a temporary file and rename, wildcard search with fnmatch, and the
 * File and FileLock descriptor owners. Failing calls store errno in a per-thread slot that
 * LastErrorText turns into text, so it must be read before the next failure on the same thread.
 * Exclusive opens and FileLock both rely on flock, whose lock ends when its descriptor is closed.
 */
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace platform {

// thread_local, so one thread's failure does not overwrite another thread's error text.
static thread_local int lastError = 0;

// Saves errno and yields false, letting a call end with return Fail() or with ok || Fail().
static bool Fail() {
  lastError = errno;
  return false;
}

std::string LastErrorText() { return strerror(lastError); }

bool FileExists(const std::string& path) {
  struct stat st;
  // A failed stat, such as a missing path, gives false, as does a folder.
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  // A folder made meanwhile by someone else still counts as success; EEXIST on something that is
  // not a folder fails.
  if (errno == EEXIST && DirectoryExists(path)) return true;
  return Fail();
}

bool CreateDirectories(const std::string& path) {
  if (path.empty() || DirectoryExists(path)) return true;
  // Parents are made first by recursing on the part before the last slash: a/b/c makes a, then
  // a/b, then a/b/c. The pos > 0 test stops at a leading slash so "/" is not made.
  size_t pos = path.find_last_of('/');
  if (pos != std::string::npos && pos > 0 && !CreateDirectories(path.substr(0, pos))) return false;
  return CreateDirectory(path);
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0 || Fail(); }

// Reads 64 KiB chunks until Read returns 0; after a read error DATA keeps what was read so far and
// false is returned.
bool ReadWholeFile(const std::string& path, std::string& data) {
  File f;
  if (!f.Open(path, File::Mode::Read)) return false;
  data.clear();
  char buf[65536];
  for (;;) {
    long n = f.Read(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buf, static_cast<size_t>(n));
  }
}

bool WriteFileAtomic(const std::string& path, const std::string& data, std::string* error) {
  size_t slash = path.find_last_of('/');
  // The temporary file sits in PATH's own folder so rename stays within one file system; a bare
  // name uses ".", a path such as /x uses "/".
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string tmpl = dir + "/.tmp-XXXXXX";
  // mkstemp rewrites XXXXXX in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  // Stores the error for LastErrorText and for the caller's text, then yields false.
  auto report = [&](int err) {
    lastError = err;
    if (error) *error = strerror(err);
    return false;
  };
  int fd = mkstemp(name.data());
  if (fd < 0) return report(errno);
  // Keep the permissions of the file being replaced, else the usual 0644.
  struct stat st;
  // The 07777 mask keeps permission, setuid, setgid and sticky bits and drops the file-type bits
  // of st_mode.
  fchmod(fd, stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      // A write cut short by a signal is retried; a short write advances the pointer and loops.
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      unlink(name.data());
      return report(err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushing before the rename prevents a crash from leaving PATH renamed onto unwritten data.
  if (fsync(fd) != 0 || close(fd) != 0) {
    int err = errno;
    unlink(name.data());
    return report(err);
  }
  // On any failure the temporary file is removed and PATH keeps its old content.
  if (rename(name.data(), path.c_str()) != 0) {
    int err = errno;
    unlink(name.data());
    return report(err);
  }
  return true;
}

static bool StatInto(const std::string& path, FileInfo& info) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail();
  info.path = path;
  size_t slash = path.find_last_of('/');
  info.name = slash == std::string::npos ? path : path.substr(slash + 1);
  info.size = st.st_size;
  info.modified = st.st_mtime;
  info.isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool GetFileInfo(const std::string& path, FileInfo& info) { return StatInto(path, info); }

std::vector<FileInfo> FindFiles(const std::string& pattern) {
  std::vector<FileInfo> out;
  size_t slash = pattern.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : pattern.substr(0, slash));
  std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (fnmatch(mask.c_str(), name.c_str(), 0) != 0) continue;
    FileInfo info;
    // Names found in "." stay bare; under "/" no second slash is added.
    std::string full = (slash == std::string::npos ? name : dir + (dir == "/" ? "" : "/") + name);
    // An entry whose stat fails, for instance removed after readdir, is skipped.
    if (StatInto(full, info)) out.push_back(info);
  }
  closedir(d);
  return out;
}

bool SetModificationTime(const std::string& path, time_t when) {
  struct timespec ts[2];
  // Both access and modification times are set to WHEN, in whole seconds.
  ts[0].tv_sec = when;
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  return utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0 || Fail();
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  // The self-move guard keeps Close from closing the descriptor being moved.
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::Open(const std::string& path, Mode mode, bool exclusive, int permissions) {
  Close();
  // O_CLOEXEC keeps the descriptor out of programs started through exec.
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    case Mode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  int fd = open(path.c_str(), flags, permissions);
  if (fd < 0) return Fail();
  // LOCK_NB makes the lock attempt fail at once with EWOULDBLOCK when another holder has it; the
  // descriptor is then closed.
  if (exclusive && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    lastError = errno;
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void File::Close() {
  if (fd_ >= 0) close(fd_);  // closing drops any flock held through it
  fd_ = -1;
}

long File::Read(void* buf, size_t n) {
  for (;;) {
    ssize_t r = read(fd_, buf, n);
    if (r >= 0) return static_cast<long>(r);
    // Reads interrupted by a signal are retried; the comma expression stores errno and yields -1.
    if (errno != EINTR) return Fail(), -1;
  }
}

bool File::Write(const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool File::Seek(int64_t offset) { return lseek(fd_, offset, SEEK_SET) >= 0 || Fail(); }

int64_t File::Size() const {
  struct stat st;
  // -1 when fstat fails, for example with no open descriptor.
  return fstat(fd_, &st) == 0 ? st.st_size : -1;
}

FileLock::~FileLock() { Release(); }

bool FileLock::Acquire(const std::string& lockPath, int timeoutMs) {
  Release();
  // O_CREAT makes the lock file when missing; it is only locked here, never removed.
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail();
  // A negative time-out blocks in flock, retrying after signals.
  if (timeoutMs < 0) {
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        lastError = errno;
        close(fd);
        return false;
      }
    }
    fd_ = fd;
    return true;
  }
  // Otherwise non-blocking attempts repeat every millisecond until the deadline; a time-out of 0
  // makes exactly one attempt.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The errno of the last flock attempt is kept for LastErrorText.
  lastError = errno;
  close(fd);
  return false;
}

void FileLock::Release() {
  // Closing the descriptor drops the flock.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace platform
