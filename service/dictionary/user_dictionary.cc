#include "service/dictionary/user_dictionary.h"

#include <algorithm>

#include "protocol/service_constants.h"
#include "service/dictionary/lookup.h"
#include "service/romaji/romaji.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// TAB, CR and LF would break the log's line format; the length cap keeps a
// pasted paragraph from becoming a "word".
std::string clean_user_text(std::string_view text) {
  std::string kept;
  kept.reserve(std::min(text.size(), kMaxUserTextChars * 4));
  size_t chars = 0;
  size_t pos = 0;
  while (pos < text.size() && chars < kMaxUserTextChars) {
    size_t start = pos;
    char32_t c = next_char(text, &pos);
    if (c == U'\t' || c == U'\n' || c == U'\r') continue;
    kept.append(text.substr(start, pos - start));
    ++chars;
  }
  return std::string(trim_white_space(kept));
}

// The command words are looked up in the forms romaji_to_kana gives their
// canonical spelling, so an alias is filed under the canonical word.
std::string_view canonical_command(std::string_view reading) {
  const CommandWord* command = FindCommandWord(reading);
  return command ? command->canonical : reading;
}

bool is_romaji_spelling(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Size of the log and whether its last line lacks its LF (a record cut
// short by a crash, which must be closed off before the next record).
bool read_tail(UserDictionaryFile& file, uint64_t* size, bool* needs_lf) {
  if (!file.size(size)) return false;
  *needs_lf = false;
  if (*size == 0) return true;
  char last = 0;
  if (!file.read_byte(*size - 1, &last)) return false;
  *needs_lf = last != '\n';
  return true;
}

// Streams a whole file into *counts; on failure *counts is left empty.
FileStatus replay_file(UserDictionaryDirectory& directory,
                       std::string_view name, UserCounts* counts) {
  UserLogReplay replay(counts);
  FileStatus status = directory.read_pieces(
      name, 0, [&replay](std::string_view piece) { replay.feed(piece); });
  if (status != FileStatus::Ok) counts->clear();
  return status;
}

UserDictionary load_from(UserDictionaryDirectory& directory,
                         std::string_view log_name,
                         std::string_view backup_name) {
  UserDictionary dictionary;
  if (replay_file(directory, log_name, &dictionary.counts) != FileStatus::Ok) {
    (void)replay_file(directory, backup_name, &dictionary.counts);
  }
  dictionary.index = build_user_index(dictionary.counts);
  return dictionary;
}

// Holds the directory's cross-process lock for one file step.
class DirectoryLock {
 public:
  DirectoryLock(UserDictionaryDirectory& directory,
                std::chrono::milliseconds wait)
      : directory_(directory), held_(directory.lock(wait)) {}
  ~DirectoryLock() {
    if (held_) directory_.unlock();
  }
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  [[nodiscard]] bool held() const { return held_; }

 private:
  UserDictionaryDirectory& directory_;
  bool held_;
};

void add_counts(const UserCounts& from, UserCounts* to) {
  for (const auto& [reading, words] : from) {
    for (const auto& [word, count] : words) {
      add_user_uses(reading, word, count, to);
    }
  }
}

}  // namespace

std::vector<DictionaryEntry> user_entries(const UserWordCounts& words) {
  std::vector<DictionaryEntry> entries;
  entries.reserve(words.size());
  for (const auto& [word, count] : words) {
    entries.push_back(DictionaryEntry{word, user_word_score(count),
                                      MatchKind::Exact,
                                      EntryCategory::UserWord});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DictionaryEntry& a, const DictionaryEntry& b) {
              if (a.score != b.score) return a.score > b.score;
              return a.word < b.word;
            });
  return entries;
}

MergedIndex build_user_index(const UserCounts& counts) {
  size_t pairs = 0;
  for (const auto& [reading, words] : counts) pairs += words.size();
  ReadingMapBuilder builder(counts.size(), pairs);
  for (const auto& [reading, words] : counts) {
    for (const auto& [word, count] : words) {
      builder.add(reading, word, user_word_score(count),
                  EntryCategory::UserWord);
    }
  }
  ReadingMap map = std::move(builder).build();
  return build_merged_index({&map}, {&map});
}

UserDictionary user_dictionary_from_log(std::string_view log_text) {
  UserDictionary dictionary;
  replay_user_dictionary_log(log_text, &dictionary.counts);
  dictionary.index = build_user_index(dictionary.counts);
  return dictionary;
}

UserDictionary load_user_dictionary(const std::filesystem::path& log_path) {
  std::unique_ptr<UserDictionaryDirectory> directory =
      open_user_dictionary_directory(log_path.parent_path());
  std::u8string leaf = log_path.filename().u8string();
  std::string log_name(leaf.begin(), leaf.end());
  return load_from(*directory, log_name, log_name + ".bak");
}

UserDictionary load_user_dictionary(UserDictionaryDirectory& directory) {
  return load_from(directory, kUserDictionaryLogName,
                   kUserDictionaryBackupName);
}

std::optional<NormalisedUserWord> normalise_user_word(
    std::string_view word, std::string_view reading) {
  NormalisedUserWord pair;
  pair.word = clean_user_text(word);
  pair.reading = clean_user_text(canonical_command(reading));
  if (is_romaji_spelling(pair.reading)) {
    pair.reading = romaji_to_kana(pair.reading);
  }
  pair.reading = fold_katakana_to_hiragana(trim_white_space(pair.reading));
  if (pair.reading.empty() || pair.word.empty()) return std::nullopt;
  return pair;
}

UserDictionaryStore::UserDictionaryStore(
    std::unique_ptr<UserDictionaryDirectory> directory,
    uint64_t compaction_threshold)
    : directory_(std::move(directory)),
      compaction_threshold_(compaction_threshold) {
  std::lock_guard log_lock(log_mutex_);
  UserDictionaryDirectory& dir = *directory_;
  // Under the lock the log is never caught between the two renames of
  // another process's compaction. Without it (no directory yet, or a
  // process stuck in a step) loading still works, from the .bak if need be;
  // the first recording then reads the whole log again.
  DirectoryLock lock(dir, kUserDictionaryLockWait);
  uint64_t generation = 0;
  LogChange change;
  if (lock.held() && dir.read_generation(&generation) &&
      take_log(0, &change) == FileStatus::Ok) {
    known_ = true;
    known_generation_ = generation;
    // No append takes a log this far past the threshold: what is there is
    // damage (or a planted file), kept as far as its records go.
    if (seen_size_ > compaction_threshold_ + kUserDictionaryDamageMargin) {
      (void)compact_log(&change.counts);
    }
    dictionary_ = UserIndex(std::move(change.counts));
  } else {
    known_ = false;
    UserCounts counts;
    if (replay_file(dir, kUserDictionaryLogName, &counts) != FileStatus::Ok) {
      (void)replay_file(dir, kUserDictionaryBackupName, &counts);
    }
    dictionary_ = UserIndex(std::move(counts));
  }
}

bool UserDictionaryStore::record(std::string_view word,
                                 std::string_view reading) {
  return record_use(word, reading) == RecordOutcome::Recorded;
}

RecordOutcome UserDictionaryStore::record_use(std::string_view word,
                                              std::string_view reading) {
  std::optional<NormalisedUserWord> pair = normalise_user_word(word, reading);
  if (!pair) return RecordOutcome::Refused;
  std::unique_lock log_lock(log_mutex_);
  LogChange change;
  const bool recorded = append_use(*pair, &change);
  // The use is on the disk; only now may memory count it.
  std::lock_guard update(update_mutex_);
  log_lock.unlock();
  apply(std::move(change), recorded ? &*pair : nullptr);
  return recorded ? RecordOutcome::Recorded : RecordOutcome::NotRecorded;
}

void UserDictionaryStore::refresh_now_and_then() const {
  const int64_t now =
      std::chrono::steady_clock::now().time_since_epoch().count();
  const int64_t interval =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          kUserDictionaryRefreshInterval)
          .count();
  int64_t last = last_refresh_.load(std::memory_order_relaxed);
  if (now - last < interval || !last_refresh_.compare_exchange_strong(
                                   last, now, std::memory_order_relaxed)) {
    return;
  }
  refresh();
}

void UserDictionaryStore::refresh() const {
  std::unique_lock log_lock(log_mutex_, std::try_to_lock);
  if (!log_lock.owns_lock()) return;
  UserDictionaryDirectory& directory = *directory_;
  uint64_t size = 0;
  uint64_t generation = 0;
  // The cheap look first: most calls find nothing new.
  if (directory.file_size(kUserDictionaryLogName, &size) != FileStatus::Ok ||
      !directory.read_generation(&generation)) {
    return;
  }
  if (known_ && size == seen_size_ && generation == known_generation_) return;
  LogChange change;
  {
    DirectoryLock lock(directory, std::chrono::milliseconds(0));
    if (!lock.held()) return;
    if (directory.file_size(kUserDictionaryLogName, &size) != FileStatus::Ok ||
        !catch_up(true, size, &change)) {
      return;
    }
  }
  if (!change.any) return;
  std::lock_guard update(update_mutex_);
  log_lock.unlock();
  apply(std::move(change), nullptr);
}

void UserDictionaryStore::apply(LogChange&& change,
                                const NormalisedUserWord* use) const {
  if (!change.any && use == nullptr) return;
  size_t pairs = 0;
  for (const auto& [reading, words] : change.counts) pairs += words.size();
  if (!change.replace && pairs <= kMaxPairsUpdatedInPlace) {
    // Counts only grew: the index follows them in place, touching only the
    // changed pairs' entries.
    std::unique_lock lock(lock_);
    for (const auto& [reading, words] : change.counts) {
      for (const auto& [word, count] : words) {
        dictionary_.add_uses(reading, word, count);
      }
    }
    if (use != nullptr) dictionary_.add_uses(use->reading, use->word, 1);
    return;
  }
  // A compaction elsewhere may have replaced the counts (which an in-place
  // update, made for growing counts, cannot follow), or the change is
  // large: build the new index beside the old one, which lookups go on
  // using meanwhile.
  UserCounts next_counts;
  if (change.replace) {
    next_counts = std::move(change.counts);
  } else {
    {
      std::shared_lock lock(lock_);
      next_counts = dictionary_.counts();
    }
    add_counts(change.counts, &next_counts);
  }
  if (use != nullptr) add_user_uses(use->reading, use->word, 1, &next_counts);
  UserIndex next(std::move(next_counts));
  std::unique_lock lock(lock_);
  std::swap(dictionary_, next);
  lock.unlock();  // the old dictionary is freed outside the lock
}

FileStatus UserDictionaryStore::take_log(uint64_t offset,
                                         LogChange* change) const {
  UserLogReplay replay(&change->counts);
  FileStatus status = directory_->read_pieces(
      kUserDictionaryLogName, offset,
      [&replay](std::string_view piece) { replay.feed(piece); });
  if (status != FileStatus::Ok) return status;
  change->any = change->any || replay.complete_bytes() > 0;
  known_size_ = offset + replay.complete_bytes();
  seen_size_ = offset + replay.total_bytes();
  // A tail too long to keep can never become a record: nothing to close.
  pending_tail_ = replay.tail_kept() ? replay.tail() : std::string();
  return FileStatus::Ok;
}

bool UserDictionaryStore::catch_up(bool log_exists, uint64_t log_size,
                                   LogChange* change) const {
  UserDictionaryDirectory& directory = *directory_;
  uint64_t generation = 0;
  if (!directory.read_generation(&generation)) return false;
  if (!log_exists) {
    // Neither log nor .bak: nothing on the disk to fold in, and the next
    // record starts a new log.
    known_ = true;
    known_generation_ = generation;
    known_size_ = seen_size_ = 0;
    pending_tail_.clear();
    return true;
  }
  if (known_ && generation == known_generation_ && log_size >= known_size_) {
    if (log_size == seen_size_) return true;
    // Another process appended: its records follow the view's position.
    if (take_log(known_size_, change) != FileStatus::Ok) return false;
  } else {
    // The log was compacted (or the view never came from it): the offset
    // means nothing, so the whole log is the new view.
    LogChange whole;
    if (take_log(0, &whole) != FileStatus::Ok) return false;
    change->counts = std::move(whole.counts);
    change->replace = true;
    change->any = true;
  }
  known_ = true;
  known_generation_ = generation;
  return true;
}

bool UserDictionaryStore::append_use(const NormalisedUserWord& pair,
                                     LogChange* change) {
  UserDictionaryDirectory& directory = *directory_;
  if (!directory.create()) return false;
  DirectoryLock lock(directory, kUserDictionaryLockWait);
  if (!lock.held()) return false;

  // Between the two renames of a compaction only the .bak holds the
  // dictionary; put it back before anything is appended to a new log.
  uint64_t log_size = 0;
  FileStatus log = directory.file_size(kUserDictionaryLogName, &log_size);
  if (log == FileStatus::Failed) return false;
  if (log == FileStatus::Missing) {
    uint64_t ignored = 0;
    FileStatus backup =
        directory.file_size(kUserDictionaryBackupName, &ignored);
    if (backup == FileStatus::Failed) return false;
    if (backup == FileStatus::Ok) {
      if (!directory.rename(kUserDictionaryBackupName,
                            kUserDictionaryLogName) ||
          directory.file_size(kUserDictionaryLogName, &log_size) !=
              FileStatus::Ok) {
        return false;
      }
      log = FileStatus::Ok;
    }
  }
  if (!catch_up(log == FileStatus::Ok, log_size, change)) return false;

  std::string record;
  append_user_dictionary_record(pair.reading, pair.word, 1, &record);

  std::unique_ptr<UserDictionaryFile> file =
      directory.open_append(kUserDictionaryLogName);
  uint64_t size = 0;
  bool needs_lf = false;
  if (!file || !read_tail(*file, &size, &needs_lf)) return false;
  // The size the log reaches with this append, the closing LF included.
  if (size + (needs_lf ? 1 : 0) + record.size() > compaction_threshold_) {
    file.reset();  // a log still open could not be renamed on Windows
    if (!compact_log()) return false;
    file = directory.open_append(kUserDictionaryLogName);
    if (!file || !read_tail(*file, &size, &needs_lf)) return false;
  }
  if (needs_lf) record.insert(record.begin(), '\n');
  if (!file->append(record) || !file->flush()) {
    // Take the bytes back, so that a use reported as not recorded does not
    // turn up at the next start.
    if (file->truncate(size)) (void)file->flush();
    return false;
  }
  // The LF closed off an unfinished line, which from now on is read as a
  // record like any other (when it is one).
  if (needs_lf && size == seen_size_ && !pending_tail_.empty()) {
    replay_user_dictionary_log(pending_tail_ + "\n", &change->counts);
    change->any = true;
  }
  known_size_ = seen_size_ = size + record.size();
  pending_tail_.clear();
  return true;
}

bool UserDictionaryStore::compact_log(const UserCounts* counts) {
  UserDictionaryDirectory& directory = *directory_;
  // Only the log itself may be compacted: falling back to the .bak here, as
  // loading does, would replace the log with an older dictionary. It is
  // read afresh under the directory lock, so that nothing another process
  // appended is left out.
  UserCounts read;
  if (counts == nullptr) {
    if (replay_file(directory, kUserDictionaryLogName, &read) !=
        FileStatus::Ok) {
      return false;
    }
    counts = &read;
  }
  std::string compacted = compact_user_dictionary_log(*counts);
  {
    std::unique_ptr<UserDictionaryFile> next =
        directory.open_truncated(kUserDictionaryNextName);
    if (!next || !next->append(compacted) || !next->flush()) return false;
  }
  // Raised before the log is replaced: a process that reads the new log
  // must also see that its offset into the old one is void.
  const uint64_t generation = known_generation_ + 1;
  if (!directory.write_generation(generation)) return false;
  known_generation_ = generation;
  known_ = false;  // until the new log is in place
  directory.remove(kUserDictionaryBackupName);
  if (!directory.rename(kUserDictionaryLogName, kUserDictionaryBackupName)) {
    return false;
  }
  if (!directory.rename(kUserDictionaryNextName, kUserDictionaryLogName)) {
    (void)directory.rename(kUserDictionaryBackupName, kUserDictionaryLogName);
    return false;
  }
  directory.remove(kUserDictionaryBackupName);
  // The compacted log holds exactly what the view holds.
  known_ = true;
  known_size_ = seen_size_ = compacted.size();
  pending_tail_.clear();
  return true;
}

std::vector<DictionaryEntry> UserDictionaryStore::lookup(
    std::string_view reading) const {
  refresh_now_and_then();
  std::shared_lock lock(lock_);
  std::vector<DictionaryEntry> out;
  const std::span<const EntryView> entries = dictionary_.entries(reading);
  out.reserve(entries.size());
  for (const EntryView& e : entries) out.push_back(e.to_entry());
  return out;
}

std::vector<DictionaryEntry> UserDictionaryStore::search(
    std::string_view query, bool reading_only) const {
  refresh_now_and_then();
  std::shared_lock lock(lock_);
  return dictionary_.search(query, reading_only);
}

uint32_t UserDictionaryStore::count(std::string_view reading,
                                    std::string_view word) const {
  std::shared_lock lock(lock_);
  return dictionary_.count(reading, word);
}

UserDictionaryStore& user_dictionary() {
  // Never destroyed: pipe workers may still be using it while the process
  // exits.
  static UserDictionaryStore* const store = new UserDictionaryStore(
      open_user_dictionary_directory(default_user_dictionary_directory()));
  return *store;
}

bool record_user_word(std::string_view word, std::string_view reading) {
  return user_dictionary().record(word, reading);
}

RecordOutcome record_user_use(std::string_view word, std::string_view reading) {
  return user_dictionary().record_use(word, reading);
}

std::vector<DictionaryEntry> lookup_user_reading(std::string_view reading) {
  return user_dictionary().lookup(reading);
}

std::vector<DictionaryEntry> search_user_index(std::string_view query,
                                               bool reading_only) {
  return user_dictionary().search(query, reading_only);
}

}  // namespace TavioIME
