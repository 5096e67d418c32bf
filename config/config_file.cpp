/*
 * Reads and writes TORVEX.INI as fixed-size records and orders its writers through a lock file
 * beside it. Each writer holds a ConfigLock across its read-modify-write and replaces the file
 * whole through WriteConfigFile, while ReadConfigFile overlays record after record onto the
 * caller's buffer. The counter is read and written under that lock, so an editor save and a mailer
 * increment never undo each other.
 */
#include "config/config_file.h"

namespace torvex {

std::string ConfigFilePath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // "/srv" or "/srv/" with "TORVEX.INI" both give "/srv/TORVEX.INI"; an empty DIR gives the bare
  // name.
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string ConfigLockPath(const std::string& iniPath) { return iniPath + ".lock"; }

ConfigLock::ConfigLock(const std::string& iniPath, int timeoutMs) {
  const std::string path = ConfigLockPath(iniPath);
  if (lock_.Acquire(path, timeoutMs)) return;
  // Taken before FileExists can change the last error.
  const std::string reason = platform::LastErrorText();
  if (platform::FileExists(path))  // the file is there: another writer kept it locked
    throw ConfigError("Cannot lock file \"" + path + "\". Another program kept it locked for " +
                      std::to_string(timeoutMs) + " ms.");
  throw ConfigError("Cannot create file \"" + path + "\". " + reason);
}

int ReadConfigFile(const std::string& iniPath, ConfigRecordBuffer& buffer,
                   const ConfigRecordHandler& onRecord) {
  platform::File f;
  if (!f.Open(iniPath, platform::File::Mode::Read))
    throw ConfigError("Cannot open file \"" + iniPath + "\". " + platform::LastErrorText());
  int records = 0;
  char chunk[kConfigRecordSize];
  for (;;) {
    // Fill a whole record unless the file ends first.
    size_t got = 0;
    while (got < kConfigRecordSize) {
      long n = f.Read(chunk + got, kConfigRecordSize - got);
      if (n < 0)
        throw ConfigError("Cannot read file \"" + iniPath + "\". " + platform::LastErrorText());
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    // A file whose size is a multiple of the record size ends on this empty read, which is not
    // counted.
    if (got == 0) return records;
    buffer.Overlay(std::string_view(chunk, got));
    ++records;
    if (onRecord) onRecord(buffer.Get());
    // A short fragment can only be the last one.
    if (got < kConfigRecordSize) return records;
  }
}

void WriteConfigFile(const std::string& iniPath, const ConfigRecordBuffer& buffer) {
  std::string error;
  if (!platform::WriteFileAtomic(iniPath, buffer.ToString(), &error))
    throw ConfigError("Cannot create file \"" + iniPath + "\". " + error);
}

void SaveConfigFile(const std::string& iniPath, const ConfigRecordBuffer& buffer,
                    int lockTimeoutMs) {
  ConfigLock lock(iniPath, lockTimeoutMs);
  WriteConfigFile(iniPath, buffer);
}

bool CreateDefaultConfigFile(const std::string& iniPath, int lockTimeoutMs) {
  ConfigLock lock(iniPath, lockTimeoutMs);
  if (platform::FileExists(iniPath)) return false;
  ConfigRecordBuffer fresh;
  fresh.Set(NewFileDefaults());
  WriteConfigFile(iniPath, fresh);
  return true;
}

int32_t SaveConfigKeepingCounter(const std::string& iniPath, ConfigRecordBuffer& buffer,
                                 ConfigRecord values, int lockTimeoutMs) {
  ConfigLock lock(iniPath, lockTimeoutMs);
  if (platform::FileExists(iniPath)) {
    ConfigRecordBuffer current;
    // A file that gives no bytes keeps the Counter of VALUES.
    if (ReadConfigFile(iniPath, current) > 0) values.Counter = current.Counter();
  }
  buffer.Set(values);
  WriteConfigFile(iniPath, buffer);
  return values.Counter;
}

bool AdvanceMessageCounter(const std::string& iniPath, ConfigRecordBuffer& buffer,
                           int32_t& messageNumber, const ConfigRecordHandler& onFirstPassRecord,
                           int lockTimeoutMs) {
  // Not configured: no lock file is made in a folder without TORVEX.INI.
  if (!platform::FileExists(iniPath)) return false;
  ConfigLock lock(iniPath, lockTimeoutMs);
  if (!platform::FileExists(iniPath)) return false;  // removed meanwhile

  ReadConfigFile(iniPath, buffer, [&](const ConfigRecord& r) {
    // Unsigned arithmetic: the counter wraps like a 32-bit register instead of overflowing.
    messageNumber = static_cast<int32_t>(static_cast<uint32_t>(r.Counter) + 1u);
    if (onFirstPassRecord) onFirstPassRecord(r);
  });
  ReadConfigFile(iniPath, buffer);
  // Only the first four bytes change; every other field keeps what the second pass read.
  buffer.SetCounter(messageNumber);
  WriteConfigFile(iniPath, buffer);
  return true;
}

}  // namespace torvex
