#ifndef TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_FILE_H_
#define TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_FILE_H_

// The file steps of the user dictionary, behind a small interface so that the
// log protocol stays portable and can be driven against injected faults.
//
// A UserDictionaryDirectory is one directory; files in it are named by their
// leaf name (UTF-8, no separators), such as "user_dictionary.wal". Sizes and
// offsets are in bytes. Every operation reports failure as a value and never
// throws. Implementations are not thread-safe: the user dictionary serialises
// every call under its log mutex, and every file step of the log between
// processes under lock() (below).
//
// Durability contract: when flush() returns true, the file's bytes written so
// far survive a crash or power loss, and so does the file's directory entry
// when this handle created the file. When rename() returns true, the target
// name atomically refers to the former source file and that change itself is
// on the disk. Links (symbolic links, junctions, hard links to other files)
// are never followed or written through: such a file counts as a failure.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace TavioIME {

enum class FileStatus {
  Ok = 0,
  Missing = 1,  // the file does not exist
  Failed = 2,   // it exists but could not be used, or the step failed
};

// An open regular file. Closed (without flushing) when destroyed.
class UserDictionaryFile {
 public:
  virtual ~UserDictionaryFile() = default;

  // The file's current size.
  [[nodiscard]] virtual bool size(uint64_t* bytes) = 0;
  // Reads the byte at `offset`, which must be below the size.
  [[nodiscard]] virtual bool read_byte(uint64_t offset, char* byte) = 0;
  // Writes all of `data` at the end of the file; interrupted and short writes
  // are retried. On false an unknown prefix of `data` may have been written.
  [[nodiscard]] virtual bool append(std::string_view data) = 0;
  // Flushes the file's data and metadata to the disk.
  [[nodiscard]] virtual bool flush() = 0;
  // Cuts the file to `bytes` (used to take back a failed append).
  [[nodiscard]] virtual bool truncate(uint64_t bytes) = 0;
};

class UserDictionaryDirectory {
 public:
  virtual ~UserDictionaryDirectory() = default;

  // The directory's path (for tests and diagnostics).
  [[nodiscard]] virtual const std::filesystem::path& path() const = 0;

  // Creates the directory and any missing parents; true when it exists as a
  // usable directory afterwards.
  [[nodiscard]] virtual bool create() = 0;
  // Reads a whole file into *contents.
  [[nodiscard]] virtual FileStatus read_all(std::string_view name,
                                            std::string* contents) = 0;
  // The size of a file; Missing when it does not exist.
  [[nodiscard]] virtual FileStatus file_size(std::string_view name,
                                             uint64_t* bytes) = 0;
  // Opens a file for appending, creating it empty when missing. Null on
  // failure.
  [[nodiscard]] virtual std::unique_ptr<UserDictionaryFile> open_append(
      std::string_view name) = 0;
  // Opens a file for writing, creating it when missing and cutting it to
  // zero bytes. Null on failure.
  [[nodiscard]] virtual std::unique_ptr<UserDictionaryFile> open_truncated(
      std::string_view name) = 0;
  // Deletes a file; true when it is gone afterwards (also when it was
  // missing).
  virtual bool remove(std::string_view name) = 0;
  // Renames `from` to `to`, replacing an existing `to` atomically.
  [[nodiscard]] virtual bool rename(std::string_view from,
                                    std::string_view to) = 0;

  // Reads a file from byte `offset` to its end into *contents (empty when
  // the file is not longer than `offset`).
  [[nodiscard]] virtual FileStatus read_from(std::string_view name,
                                             uint64_t offset,
                                             std::string* contents) {
    FileStatus status = read_all(name, contents);
    if (status == FileStatus::Ok) {
      contents->erase(0, offset < contents->size() ? static_cast<size_t>(offset)
                                                   : contents->size());
    }
    return status;
  }

  // Reads a file from byte `offset` to its end in pieces of at most
  // kUserDictionaryReadPieceBytes, handing each to `consume` in order, so
  // that a file of any size is read in bounded memory.
  [[nodiscard]] virtual FileStatus read_pieces(
      std::string_view name, uint64_t offset,
      const std::function<void(std::string_view piece)>& consume) {
    std::string contents;
    FileStatus status = read_from(name, offset, &contents);
    if (status == FileStatus::Ok) consume(contents);
    return status;
  }

  // The lock that serialises the log's file steps between every process
  // (and every UserDictionaryDirectory) that uses this directory: an
  // operating-system lock on kUserDictionaryLockName beside the log, taken
  // for one step and released after it; the operating system drops it when
  // its holder dies. lock() waits at most `wait` (0: one try); false when
  // the lock could not be had. The directory must exist. Not re-entrant.
  // A directory that no other process can see may keep these defaults.
  [[nodiscard]] virtual bool lock(std::chrono::milliseconds wait) {
    (void)wait;
    return true;
  }
  virtual void unlock() {}

  // The compaction generation, kept in the lock file: every compaction
  // raises it before it replaces the log, so that a process that sees it
  // changed knows its offset into the log means nothing any more. 0 until
  // first raised. read_generation() may be called without holding the
  // lock; write_generation() only with it.
  [[nodiscard]] virtual bool read_generation(uint64_t* generation) {
    *generation = 0;
    return true;
  }
  [[nodiscard]] virtual bool write_generation(uint64_t generation) {
    (void)generation;
    return true;
  }
};

inline constexpr size_t kUserDictionaryReadPieceBytes = 1 << 20;

// The lock file beside the log (see UserDictionaryDirectory::lock). It is
// never deleted: a lock file that may vanish would let two processes lock
// two different files.
inline constexpr char kUserDictionaryLockName[] = "user_dictionary.wal.lock";

// Environment variable that, when set and not empty, names the user
// dictionary's directory instead of the default (used by tests).
inline constexpr char kUserDictionaryDirVariable[] =
    "TAVIOIME_USER_DICTIONARY_DIR";

// The directory of the process-wide user dictionary: the override above;
// otherwise <PROGRAMDATA>/TavioIME, or <temporary-files directory>/TavioIME
// when PROGRAMDATA is unset or empty. Implemented per platform.
[[nodiscard]] std::filesystem::path default_user_dictionary_directory();

// The platform's file layer over `directory`. The directory need not exist
// yet; create() makes it. Implemented per platform.
[[nodiscard]] std::unique_ptr<UserDictionaryDirectory>
open_user_dictionary_directory(const std::filesystem::path& directory);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_FILE_H_
