#ifndef TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_FILE_H_
#define TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_FILE_H_

// The file steps of the user dictionary, behind a small interface so that the
// log protocol stays portable and can be driven against injected faults.
//
// A UserDictionaryDirectory is one directory; files in it are named by their
// leaf name (UTF-8, no separators), such as "user_dictionary.wal". Sizes and
// offsets are in bytes. Every operation reports failure as a value and never
// throws. Implementations are not thread-safe: the user dictionary serialises
// every call under its log mutex.
//
// Durability contract: when flush() returns true, the file's bytes written so
// far survive a crash or power loss, and so does the file's directory entry
// when this handle created the file. When rename() returns true, the target
// name atomically refers to the former source file and that change itself is
// on the disk. Links (symbolic links, junctions, hard links to other files)
// are never followed or written through: such a file counts as a failure.

#include <cstdint>
#include <filesystem>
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
};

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
