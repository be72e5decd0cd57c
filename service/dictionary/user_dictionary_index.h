#ifndef TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_INDEX_H_
#define TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_INDEX_H_

// The user dictionary's counts together with a search index over them that
// one more use updates in place, touching only the entries of that pair:
// its reading's entry list, the posting lists of the reading's characters
// and character pairs, and those of the word's characters. Lookups and
// searches give exactly what build_user_index and search_index give for the
// same counts (same entries, same order, same caps), at a cost independent
// of the dictionary's size for an update.
//
// Why updating in place can keep the capped posting lists exact: use counts
// only grow, so a reading's best score (and a word's) only rises. A list
// keeps the kMaxPostings best-ranked readings; when one reading rises, every
// other reading keeps its rank relative to the rest, so a reading that was
// cut off stays cut off unless it is the one that rose, and the list needs
// only that one reading moved up (or let in, pushing the last one out).
// Anything that can lower a count (another process's compaction replacing
// the log) builds a new index from the counts instead.
//
// Not thread-safe: the owner serialises updates against reads (the store's
// reader-writer lock). Reads only read and may run concurrently.
//
// Texts are UTF-8. The index keeps its own copy of each distinct reading
// and word, packed in an arena (close together in memory, which a build of
// the whole index walks far faster than texts scattered over the counts'
// nodes); it can be moved but not copied.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/string_table.h"
#include "service/dictionary/user_dictionary_log.h"

namespace TavioIME {

// Score of a user word with use count c: 30000 + 200 * c, saturating.
inline constexpr uint32_t kUserWordBaseScore = 30000;
inline constexpr uint32_t kUserWordScorePerUse = 200;

[[nodiscard]] constexpr uint32_t user_word_score(uint32_t count) {
  uint64_t score = uint64_t{kUserWordBaseScore} +
                   uint64_t{kUserWordScorePerUse} * uint64_t{count};
  return score > kMaxUseCount ? kMaxUseCount : static_cast<uint32_t>(score);
}

// Key -> positions, each list in search order and at most kMaxPostings
// long: an open-addressing table over the lists (a few thousand keys at
// most, looked up once per search phase and once per key of an update).
template <typename Key>
class UserPostings {
 public:
  [[nodiscard]] std::span<const uint32_t> find(Key key) const {
    const uint32_t at = locate(key);
    if (at == kNone || slots_[at] == 0) return {};
    return lists_[slots_[at] - 1];
  }
  [[nodiscard]] size_t size() const { return lists_.size(); }
  // The list of `key`, created empty when missing. Valid until the next
  // call that creates a list.
  std::vector<uint32_t>& list(Key key) {
    if ((lists_.size() + 1) * 2 > slots_.size()) grow();
    const uint32_t at = locate(key);
    if (slots_[at] == 0) {
      keys_.push_back(key);
      lists_.emplace_back();
      slots_[at] = static_cast<uint32_t>(lists_.size());
    }
    return lists_[slots_[at] - 1];
  }

  // Calls fn(key, positions) for every list, in no fixed order.
  template <typename Fn>
  void for_each(Fn&& fn) const {
    for (size_t i = 0; i < lists_.size(); ++i) {
      fn(keys_[i], std::span<const uint32_t>(lists_[i]));
    }
  }

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  // The slot holding `key`, or the empty slot where it would go; kNone
  // when there are no slots.
  [[nodiscard]] uint32_t locate(Key key) const {
    if (slots_.empty()) return kNone;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash_integer(static_cast<uint64_t>(key)) & mask;;
         i = (i + 1) & mask) {
      if (slots_[i] == 0 || keys_[slots_[i] - 1] == key) {
        return static_cast<uint32_t>(i);
      }
    }
  }
  void grow() {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (uint32_t list : old) {
      if (list == 0) continue;
      size_t i = hash_integer(static_cast<uint64_t>(keys_[list - 1])) & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = list;
    }
  }

  std::vector<Key> keys_;  // keys_[i] owns lists_[i]
  std::vector<std::vector<uint32_t>> lists_;
  std::vector<uint32_t> slots_;  // list number + 1, 0 for empty
};

// Append-only storage of texts that never move: views of them stay valid
// until the arena is destroyed, and moving the arena keeps them.
class UserTextArena {
 public:
  [[nodiscard]] std::string_view add(std::string_view text);

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = kBlockBytes;  // in the last block; full when none
};

class UserIndex {
 public:
  UserIndex() = default;
  // Indexes all of `counts` at once.
  explicit UserIndex(UserCounts counts);
  UserIndex(UserIndex&&) = default;
  UserIndex& operator=(UserIndex&&) = default;
  UserIndex(const UserIndex&) = delete;
  UserIndex& operator=(const UserIndex&) = delete;

  // Adds `uses` to the pair's count (creating the pair, saturating) and
  // brings the index up to date with the pair's new score. Costs the
  // reading's words plus, when the reading's or word's best score changed,
  // one binary search and one move of at most kMaxPostings positions per
  // character and character pair of the reading and word.
  void add_uses(std::string_view reading, std::string_view word, uint32_t uses);

  [[nodiscard]] const UserCounts& counts() const { return counts_; }
  // The use count of a pair, 0 when absent.
  [[nodiscard]] uint32_t count(std::string_view reading,
                               std::string_view word) const;

  // The user's entries of one reading (compared byte for byte): descending
  // score, ties by ascending word bytes, as user_entries gives them. Empty
  // when absent. Views into the index, valid until the next update.
  [[nodiscard]] std::span<const EntryView> entries(
      std::string_view reading) const;

  // search_index over this index: equal to search_index over
  // build_user_index(counts()).
  [[nodiscard]] std::vector<DictionaryEntry> search(std::string_view query,
                                                    bool reading_only) const;

  // The index as index_search.h reads it (posting lists in the order and
  // with the caps of a MergedIndex; positions are record and word numbers
  // of this index, in no particular order). Valid until the next update.
  struct View {
    const UserIndex& index;
    const UserPostings<char32_t>& by_first_char;
    const UserPostings<char32_t>& by_char;
    const UserPostings<uint64_t>& by_bigram;
    const UserPostings<char32_t>& words_by_char;

    [[nodiscard]] size_t record_count() const { return index.records_.size(); }
    [[nodiscard]] std::string_view record_reading(size_t i) const {
      return index.records_[i].reading;
    }
    [[nodiscard]] EntryRange record_entries(size_t i) const {
      return index.entries_of(index.records_[i]);
    }
    [[nodiscard]] size_t word_count() const { return index.words_.size(); }
    [[nodiscard]] EntryView word(size_t j) const {
      const Word& w = index.words_[j];
      return EntryView{w.text, w.score, MatchKind::Exact,
                       EntryCategory::UserWord};
    }
  };
  [[nodiscard]] View view() const {
    return View{*this, by_first_char_, by_char_, by_bigram_, words_by_char_};
  }

 private:
  // One reading with at least one word.
  struct Record {
    std::string_view reading;  // in texts_
    // Its entries: score descending, then word bytes ascending; words in
    // texts_ (the word list's own texts). A whole build lays every record's
    // entries out in built_entries_; a record gets a list of its own (`own`,
    // then never empty) the first time an update changes it.
    std::vector<EntryView> own;
    uint32_t built_begin = 0;
    uint32_t built_count = 0;
    // The best score the record is listed under in the posting lists (its
    // first entry's, once an update is through).
    uint32_t listed_score = 0;
  };
  [[nodiscard]] std::span<const EntryView> entries_of(
      const Record& record) const {
    if (!record.own.empty()) return record.own;
    return std::span<const EntryView>(built_entries_)
        .subspan(record.built_begin, record.built_count);
  }
  // One distinct word with its best score over all readings.
  struct Word {
    std::string_view text;  // in texts_
    uint32_t score = 0;
  };

  // Files a pair's new score in its reading's record, creating the record.
  void update_record(std::string_view reading, std::string_view word,
                     uint32_t score);
  // Positions in records_ / words_, or StringIdTable::kNotFound.
  [[nodiscard]] uint32_t find_record(std::string_view reading,
                                     uint64_t hash) const;
  [[nodiscard]] uint32_t find_word(std::string_view word, uint64_t hash) const;
  // Raises a word's best score to `score` (when higher), creating the word;
  // returns the word list's view of the text.
  std::string_view update_word(std::string_view word, uint32_t score);

  UserCounts counts_;
  UserTextArena texts_;
  std::vector<Record> records_;
  std::vector<EntryView> built_entries_;
  StringIdTable record_ids_;  // reading -> position in records_
  std::vector<Word> words_;
  StringIdTable word_ids_;  // word -> position in words_
  UserPostings<char32_t> by_first_char_;
  UserPostings<char32_t> by_char_;
  UserPostings<uint64_t> by_bigram_;
  UserPostings<char32_t> words_by_char_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_INDEX_H_
