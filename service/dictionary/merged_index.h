#ifndef TAVIOIME_SERVICE_DICTIONARY_MERGED_INDEX_H_
#define TAVIOIME_SERVICE_DICTIONARY_MERGED_INDEX_H_

// The merged index: the readings of several reading maps merged into sorted
// records, the distinct words of several reading maps, and posting lists by
// character and character pair that make prefix and contains search cheap.
// Used for the system dictionary's three indexes and for the user
// dictionary's index.
//
// Texts are UTF-8; a "character" is a Unicode scalar value as next_char
// (service/romaji/text_fold.h) decodes it. An index is immutable once built,
// safe to read from many threads, and cheap to move; it shares ownership of
// the sources' text storage, so it stays valid after the source maps are
// gone and copies of it are independent of each other.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/string_table.h"

namespace TavioIME {

// Longest posting list kept; the best-scored readings are the ones kept.
inline constexpr uint32_t kMaxPostings = 1024;

// One distinct reading of the record sources. Its entries are
// MergedIndex::entries_of(record): descending score, then ascending bytes of
// the word; no empty word, no word twice. They are the source map's own list
// when that list is already in this form, else a cleaned copy.
struct IndexRecord {
  std::string_view reading;
  const EntryView* entries = nullptr;
  uint32_t entry_count = 0;  // at least 1
  uint32_t best_score = 0;   // score of the first entry
};

// Key of by_bigram: two consecutive characters (each below 2^21, which
// covers next_char's values for damaged bytes too).
[[nodiscard]] constexpr uint64_t bigram_key(char32_t first, char32_t second) {
  return (static_cast<uint64_t>(first) << 21) | second;
}

struct MergedIndex {
  // One per distinct reading, in ascending byte order of the reading.
  std::vector<IndexRecord> records;
  // One per distinct word of the word sources, in descending score, then
  // ascending byte order of the word: its best-scored entry (first met at
  // equal scores), inside a source map.
  std::vector<const EntryView*> words;
  // Positions in `words` of the words holding a character, ascending.
  PostingMap<char32_t> words_by_char;
  // Positions in `records` of the readings beginning with / holding a
  // character / holding a pair of characters; ordered by the record's best
  // score descending, then reading ascending. Each position at most once.
  PostingMap<char32_t> by_first_char;
  PostingMap<char32_t> by_char;
  PostingMap<uint64_t> by_bigram;
  // Keeps the source maps' data and the cleaned lists alive.
  std::vector<std::shared_ptr<const void>> owners;

  [[nodiscard]] std::span<const EntryView> entries_of(
      const IndexRecord& record) const {
    return {record.entries, record.entry_count};
  }
};

// Builds an index: records from `record_sources`, words from `word_sources`
// (both in priority order: of two equal entries the earlier source's stays).
// The maps are only read; the index shares their text storage.
[[nodiscard]] MergedIndex build_merged_index(
    std::span<const ReadingMap* const> record_sources,
    std::span<const ReadingMap* const> word_sources);
[[nodiscard]] MergedIndex build_merged_index(
    std::initializer_list<const ReadingMap*> record_sources,
    std::initializer_list<const ReadingMap*> word_sources);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_MERGED_INDEX_H_
