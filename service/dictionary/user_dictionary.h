#ifndef TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_H_
#define TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_H_

// The user dictionary: every candidate the user commits and every word the
// user registers is one more use of a (reading, word) pair. The pairs and
// their counts live in memory and in an append-only log on disk
// (user_dictionary.wal under the directory of user_dictionary_file.h), which
// is replayed at start-up and compacted when an append would take it past
// kUserDictionaryCompactionThreshold bytes.
//
// All texts are UTF-8; lengths are bytes unless they say characters.
//
// Durability: record() returns true only after the use's record has been
// flushed to the disk, and memory changes only after that, so memory never
// holds a use the log lacks. At every moment either the log or its .bak
// holds every acknowledged use (the .bak alone only between the two renames
// of a compaction). A crash while appending leaves at most one unfinished
// line at the end of the log, which loading skips and the next append
// closes with an LF.
//
// Locks: a reader-writer lock guards the in-memory dictionary (lookups and
// searches share it while they copy their results out; a recording takes it
// exclusively only for the in-place update of its pair, which touches the
// pair's own entries and posting lists and costs microseconds whatever the
// dictionary's size; see user_dictionary_index.h), and a separate log mutex
// serialises every file step. A recording releases the log mutex before it
// takes the reader-writer lock, so the two are never held together. The
// rare change that needs a whole new index (another process compacted the
// log, or added many records at once) is built outside the exclusive lock
// and swapped in. Updates run under an update mutex, taken before the log
// mutex is let go, so memory changes in the order of the file steps.
//
// Sharing: other processes (a second service, tavio_convert) may use the
// same directory. Every file step of a recording runs under the directory's
// cross-process lock (UserDictionaryDirectory::lock), which a recording
// waits for at most kUserDictionaryLockWait; a compaction re-reads the log
// under it. Before each recording, and before lookups when the log has
// changed, the store folds the records other processes added into its view
// (a whole reload when one of them compacted the log meanwhile).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>  // std::shared_lock
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/shared_mutex.h"
#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/merged_index.h"
#include "service/dictionary/user_dictionary_file.h"
#include "service/dictionary/user_dictionary_index.h"
#include "service/dictionary/user_dictionary_log.h"

namespace TavioIME {

inline constexpr char kUserDictionaryLogName[] = "user_dictionary.wal";
inline constexpr char kUserDictionaryBackupName[] = "user_dictionary.wal.bak";
inline constexpr char kUserDictionaryNextName[] = "user_dictionary.wal.next";

// An append that would take the log past this many bytes compacts it first.
inline constexpr uint64_t kUserDictionaryCompactionThreshold = 16777216;

// A log can pass the threshold only by the record whose append found it
// below (at most a few KiB) or by being its own compacted form. One found
// longer than both at loading is damaged: its complete records are kept
// and it is compacted at once.
inline constexpr uint64_t kUserDictionaryDamageMargin = 1 << 20;

// Longest a recording waits for another process's file step (a compaction
// of a 16 MiB log takes about a second on a loaded machine) before it
// reports the use as not recorded.
inline constexpr std::chrono::milliseconds kUserDictionaryLockWait{5000};

// How often lookups look for records other processes added (a stat of the
// log and a read of 8 bytes).
inline constexpr std::chrono::milliseconds kUserDictionaryRefreshInterval{100};

// Most pairs another process's records may bring for them to be folded in
// place under the exclusive lock (a few microseconds each); more are folded
// into a new index built beside the old one, so lookups never wait long.
inline constexpr size_t kMaxPairsUpdatedInPlace = 64;

// Longest word or reading kept, in characters.
inline constexpr size_t kMaxUserTextChars = 256;

// The user dictionary with an index built from scratch (what loading on its
// own gives; the store keeps a UserIndex that it updates in place).
struct UserDictionary {
  UserCounts counts;
  // Over the user's entries (one per pair, category UserWord), the user's
  // reading map being both the record source and the word source.
  MergedIndex index;
};

// The user's entries of one reading's words, in descending score (ties by
// ascending word bytes).
[[nodiscard]] std::vector<DictionaryEntry> user_entries(
    const UserWordCounts& words);

[[nodiscard]] MergedIndex build_user_index(const UserCounts& counts);

// Replays log text (see user_dictionary_log.h) and indexes it.
[[nodiscard]] UserDictionary user_dictionary_from_log(
    std::string_view log_text);

// Reads and replays the log: the log itself, or its .bak (log name +
// ".bak") when the log cannot be read, or nothing when neither can. Never
// fails. The file is streamed: memory grows with the pairs, not the bytes.
[[nodiscard]] UserDictionary load_user_dictionary(
    const std::filesystem::path& log_path);
// The same over a directory, with the log named kUserDictionaryLogName.
[[nodiscard]] UserDictionary load_user_dictionary(
    UserDictionaryDirectory& directory);

struct NormalisedUserWord {
  std::string reading;
  std::string word;
};

// The forms under which record() files a pair: TAB, CR and LF removed, cut
// to kMaxUserTextChars characters, trimmed of Unicode white space; the
// command aliases vkaomoji, vmoji and vcode become vkao, vemoji and vkigou;
// a reading of only ASCII letters and '-' is converted from romaji to kana;
// katakana in the reading folded to hiragana. Nullopt when the reading or
// the word ends up empty.
[[nodiscard]] std::optional<NormalisedUserWord> normalise_user_word(
    std::string_view word, std::string_view reading);

// What became of one use handed to UserDictionaryStore::record_use().
enum class RecordOutcome {
  Recorded = 0,  // on the disk and counted in memory
  Refused = 1,   // reading or word empty after normalisation; nothing written
  NotRecorded = 2,  // a file step failed or the log could not be had
};

// One user dictionary over one directory. Thread-safe.
class UserDictionaryStore {
 public:
  // Loads the dictionary from `directory` (the log, else its .bak). The
  // threshold is a seam for tests; the service uses the default.
  explicit UserDictionaryStore(
      std::unique_ptr<UserDictionaryDirectory> directory,
      uint64_t compaction_threshold = kUserDictionaryCompactionThreshold);
  UserDictionaryStore(const UserDictionaryStore&) = delete;
  UserDictionaryStore& operator=(const UserDictionaryStore&) = delete;

  // Normalises the pair (normalise_user_word) and records one use of it:
  // true once its record is on the disk and counted in memory; false when
  // the pair is refused or a file step failed (nothing changes in memory).
  [[nodiscard]] bool record(std::string_view word, std::string_view reading);
  // The same, telling a refused pair from one whose recording failed.
  [[nodiscard]] RecordOutcome record_use(std::string_view word,
                                         std::string_view reading);

  // The user's entries for a reading, compared byte for byte (the caller
  // normalises it with normalise_reading), best score first; empty when
  // absent.
  [[nodiscard]] std::vector<DictionaryEntry> lookup(
      std::string_view reading) const;

  // search_index over the user's index.
  [[nodiscard]] std::vector<DictionaryEntry> search(std::string_view query,
                                                    bool reading_only) const;

  // The use count of a pair as stored (already normalised), 0 when absent.
  [[nodiscard]] uint32_t count(std::string_view reading,
                               std::string_view word) const;

  // Calls fn(const UserIndex&) under the shared lock and returns its
  // result; fn must copy out whatever it keeps and must not call back into
  // this store.
  template <typename Fn>
  auto read(Fn&& fn) const {
    std::shared_lock lock(lock_);
    return std::forward<Fn>(fn)(dictionary_);
  }

  [[nodiscard]] const std::filesystem::path& directory() const {
    return directory_->path();
  }

  // Folds in what other processes wrote to the log since this store last
  // looked, when that costs no waiting (a file step of this or another
  // process under way: nothing happens, the next call tries again).
  // lookup() and search() do this themselves, at most every
  // kUserDictionaryRefreshInterval.
  void refresh() const;

 private:
  // What a file step found others had written: counts to add to the view,
  // or (replace) the whole dictionary the log now holds.
  struct LogChange {
    bool any = false;
    bool replace = false;
    UserCounts counts;
  };

  // Writes the use's record to the log, durably, under the log mutex and
  // the directory lock; *change receives what others wrote meanwhile.
  bool append_use(const NormalisedUserWord& pair, LogChange* change);
  // Brings the view's position up to the log (of `log_size` bytes, or
  // missing), putting what is new into *change. Under both locks.
  bool catch_up(bool log_exists, uint64_t log_size, LogChange* change) const;
  // Streams the log from byte `offset` into *change and moves the view's
  // position to its end.
  FileStatus take_log(uint64_t offset, LogChange* change) const;
  // Rewrites the log as its compacted form: of `counts` when given (the
  // whole log, just read under the same lock), else of the log read
  // afresh. Under both locks.
  bool compact_log(const UserCounts* counts = nullptr);
  // Applies a change and, when given, one recorded use to the dictionary:
  // in place when the change holds at most kMaxPairsUpdatedInPlace pairs,
  // else as a new index built outside the exclusive lock. Under
  // update_mutex_.
  void apply(LogChange&& change, const NormalisedUserWord* use) const;
  // refresh() when kUserDictionaryRefreshInterval has passed since the last.
  void refresh_now_and_then() const;

  std::unique_ptr<UserDictionaryDirectory> directory_;  // under log_mutex_
  const uint64_t compaction_threshold_;
  // What a lookup may change when it folds in other processes' records is
  // mutable: the view's position, the dictionary and their locks.
  mutable std::mutex log_mutex_;
  // The view's position in the log, under log_mutex_: the dictionary holds
  // every complete record of the first known_size_ bytes (a line boundary)
  // of the log of compaction generation known_generation_; seen_size_ is
  // the log's size when last read, and pending_tail_ the unfinished line
  // between the two. known_ is false until the log itself was read.
  mutable bool known_ = false;
  mutable uint64_t known_generation_ = 0;
  mutable uint64_t known_size_ = 0;
  mutable uint64_t seen_size_ = 0;
  mutable std::string pending_tail_;
  // steady_clock ticks of the last lookup-time refresh.
  mutable std::atomic<int64_t> last_refresh_{0};

  mutable std::mutex update_mutex_;  // one rebuild of dictionary_ at a time
  mutable SharedMutex lock_;
  mutable UserIndex dictionary_;  // under lock_
};

// The process-wide user dictionary over default_user_dictionary_directory(),
// loaded on the first call; concurrent first callers wait for the load. It
// lives until the process ends.
[[nodiscard]] UserDictionaryStore& user_dictionary();

// user_dictionary().record(word, reading). Callers that only learn from a
// selection may ignore the result.
bool record_user_word(std::string_view word, std::string_view reading);
// user_dictionary().record_use(word, reading).
[[nodiscard]] RecordOutcome record_user_use(std::string_view word,
                                            std::string_view reading);

// user_dictionary().lookup(reading).
[[nodiscard]] std::vector<DictionaryEntry> lookup_user_reading(
    std::string_view reading);

// user_dictionary().search(query, reading_only).
[[nodiscard]] std::vector<DictionaryEntry> search_user_index(
    std::string_view query, bool reading_only);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_H_
