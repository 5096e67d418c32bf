// Reading and writing TORVEX.INI, the lock that orders its writers, and the
// mailer's counter write-back.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "config/config_record.h"
#include "platform/files.h"

namespace torvex {

inline constexpr const char* kIniFileName = "TORVEX.INI";
inline constexpr const char* kAllowedFileName = "TORVEX.ALL";
inline constexpr const char* kTopFileName = "TORVEX.TOP";
inline constexpr const char* kBottomFileName = "TORVEX.BOT";

// How long a writer waits for another one before giving up with an error. The
// lock is an flock, so a holder that crashed has already released it.
inline constexpr int kConfigLockTimeoutMs = 10000;

// DIR (with or without a final "/") joined with a file name.
std::string ConfigFilePath(const std::string& dir, const std::string& name);

// The lock file beside TORVEX.INI: INI_PATH + ".lock".
std::string ConfigLockPath(const std::string& iniPath);

// Holds the configuration lock of INI_PATH while it lives. Every writer of
// TORVEX.INI takes it around its read-modify-write; plain readers need not,
// as the file is always replaced whole. Throws ConfigError when the lock cannot
// be had within TIMEOUT_MS.
class ConfigLock {
 public:
  explicit ConfigLock(const std::string& iniPath, int timeoutMs = kConfigLockTimeoutMs);

 private:
  platform::FileLock lock_;
};

// Reads INI_PATH 1188 bytes at a time into BUFFER until the end: each record
// read (a shorter final fragment replaces only the first bytes of the one
// before) is handed to ON_RECORD. Returns the number of reads that gave bytes.
// Throws ConfigError when the file cannot be opened or read.
using ConfigRecordHandler = std::function<void(const ConfigRecord&)>;
int ReadConfigFile(const std::string& iniPath, ConfigRecordBuffer& buffer,
                   const ConfigRecordHandler& onRecord = {});

// Replaces INI_PATH whole with the one record in BUFFER (never seen missing or
// half-written by a reader). The caller holds the ConfigLock. Throws ConfigError.
void WriteConfigFile(const std::string& iniPath, const ConfigRecordBuffer& buffer);

// WriteConfigFile under the ConfigLock.
void SaveConfigFile(const std::string& iniPath, const ConfigRecordBuffer& buffer,
                    int lockTimeoutMs = kConfigLockTimeoutMs);

// Under the lock: when INI_PATH does not exist, writes one record with the
// editor's new-file defaults. True when it created the file.
bool CreateDefaultConfigFile(const std::string& iniPath, int lockTimeoutMs = kConfigLockTimeoutMs);

// The editor's save: under the lock, stores VALUES into BUFFER and replaces
// INI_PATH with it, keeping the Counter the file holds at that moment (VALUES'
// Counter when the file is missing or empty), so a save never takes back
// numbers the mailer gave meanwhile. Returns the counter written.
int32_t SaveConfigKeepingCounter(const std::string& iniPath, ConfigRecordBuffer& buffer,
                                 ConfigRecord values, int lockTimeoutMs = kConfigLockTimeoutMs);

// The mailer's counter write-back for one request, under the lock from the first
// read to the write:
//   1. first pass: every record read is handed to ON_FIRST_PASS_RECORD, and
//      MESSAGE_NUMBER := its Counter + 1;
//   2. second pass: the records are read again into BUFFER, which then holds the
//      stored values of the last record;
//   3. that record is written back as the only one with Counter := MESSAGE_NUMBER.
// BUFFER and MESSAGE_NUMBER are the caller's process-wide state: with an empty
// file both keep what they held, and the buffer is written with the old number.
// Returns false, doing nothing, when INI_PATH does not exist. Throws ConfigError.
bool AdvanceMessageCounter(const std::string& iniPath, ConfigRecordBuffer& buffer,
                           int32_t& messageNumber,
                           const ConfigRecordHandler& onFirstPassRecord = {},
                           int lockTimeoutMs = kConfigLockTimeoutMs);

}  // namespace torvex
