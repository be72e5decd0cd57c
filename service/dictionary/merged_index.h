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
[[nodiscard]] constexpr char32_t bigram_first(uint64_t key) {
  return static_cast<char32_t>(key >> 21);
}
[[nodiscard]] constexpr char32_t bigram_second(uint64_t key) {
  return static_cast<char32_t>(key & 0x1FFFFF);
}

// A pair posting's filter: what the record's reading holds around the pair,
// in `bits` bits (4-31), so that a search of two or more characters passes
// over the records that cannot match without reading them (a walk over a
// pair's list otherwise reads up to kMaxPostings records and readings all
// over the index). A filter only ever rules out a record that cannot
// match; the records it admits are checked on their reading as before, so
// searches answer the same with and without filters. With r = bits - 2,
// a = (r + 1) / 2 and b = r - a, its bits are:
//   bits - 1       the reading begins with the pair;
//   bits - 2       the pair occurs after the reading's first character;
//   a to a + b - 1 for each later occurrence followed by a character c,
//                  bit a + c % b;
//   0 to a - 1     for the occurrence at the start followed by a character
//                  c, 1 + c % (2^a - 1); 0 when the reading is the pair or
//                  does not begin with it.
// A reading holding a byte that is not valid UTF-8 gets every bit set,
// which admits every query.
[[nodiscard]] uint32_t pair_filter(std::string_view reading, char32_t first,
                                   char32_t second, unsigned bits);

// What a search needs of its query to ask the filters: its length and
// third character (0 for a query of two). `usable` is false for a query
// with an invalid byte, whose byte matches need not fall on character
// boundaries: every filter admits it.
struct PairQuery {
  char32_t third = 0;
  size_t chars = 0;
  bool usable = false;
};
[[nodiscard]] PairQuery pair_query(std::string_view query);

// False only when no reading with filter `filter` (of `bits` bits) can
// begin with (`prefix`) or hold after its first character (otherwise) the
// query.
[[nodiscard]] inline bool pair_filter_admits(uint32_t filter, unsigned bits,
                                             bool prefix, const PairQuery& q) {
  if (!q.usable || filter == (1u << bits) - 1) return true;
  const unsigned a = (bits - 1) / 2;
  const unsigned b = bits - 2 - a;
  if (prefix) {
    if ((filter >> (bits - 1) & 1) == 0) return false;
    const uint32_t codes = (1u << a) - 1;
    return q.chars < 3 || (filter & codes) == 1 + q.third % codes;
  }
  if ((filter >> (bits - 2) & 1) == 0) return false;
  return q.chars < 3 || (filter >> (a + q.third % b) & 1) != 0;
}

// The index arrays of a prebuilt image (see MergedIndex::view). A record
// is read at every step of a search's walk: twelve bytes, its best score
// being its first entry's.
struct FlatRecord {
  uint32_t reading_offset = 0;
  uint32_t entries_begin = 0;  // into FlatMergedIndex::entries
  uint16_t reading_size = 0;
  uint16_t entry_count = 0;  // at least 1
};
static_assert(sizeof(FlatRecord) == 12);
struct FlatMergedIndex {
  // In posting order (best score descending, then reading ascending), which
  // the posting lists' positions refer to.
  std::span<const FlatRecord> records;
  std::span<const FlatEntry> entries;  // holds every record's entries
  std::span<const FlatEntry> words;
  const char* text = nullptr;  // the arena of all texts
  // When not 0, every value of by_bigram is a record position in its low
  // `pair_position_bits` bits and the record's pair_filter (of 32 -
  // pair_position_bits bits) above them.
  uint32_t pair_position_bits = 0;
};

// An index is either built in this process (the vectors below, which the
// user dictionary and tests use) or a view of a prebuilt image (`flat`, the
// vectors empty). Searches read it through the accessors, which serve both.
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

  // Set for a view of a prebuilt image.
  FlatMergedIndex flat;
  bool prebuilt = false;

  [[nodiscard]] std::span<const EntryView> entries_of(
      const IndexRecord& record) const {
    return {record.entries, record.entry_count};
  }

  // An index over prebuilt arrays: the posting maps are views too. Nothing
  // is copied; the arrays must outlive the index.
  static MergedIndex view(const FlatMergedIndex& flat,
                          PostingMap<char32_t> words_by_char,
                          PostingMap<char32_t> by_first_char,
                          PostingMap<char32_t> by_char,
                          PostingMap<uint64_t> by_bigram);

  // Accessors for both forms.
  [[nodiscard]] size_t record_count() const {
    return prebuilt ? flat.records.size() : records.size();
  }
  [[nodiscard]] std::string_view record_reading(size_t i) const {
    if (!prebuilt) return records[i].reading;
    const FlatRecord& r = flat.records[i];
    return {flat.text + r.reading_offset, r.reading_size};
  }
  [[nodiscard]] uint32_t record_best_score(size_t i) const {
    return prebuilt ? flat.entries[flat.records[i].entries_begin].score
                    : records[i].best_score;
  }
  [[nodiscard]] EntryRange record_entries(size_t i) const {
    if (!prebuilt) return entries_of(records[i]);
    const FlatRecord& r = flat.records[i];
    return EntryRange(flat.entries.data() + r.entries_begin, r.entry_count,
                      flat.text);
  }
  // See FlatMergedIndex::pair_position_bits (0 for an index built in this
  // process).
  [[nodiscard]] unsigned pair_position_bits() const {
    return flat.pair_position_bits;
  }
  [[nodiscard]] size_t word_count() const {
    return prebuilt ? flat.words.size() : words.size();
  }
  [[nodiscard]] EntryView word(size_t j) const {
    if (!prebuilt) return *words[j];
    return EntryRange(flat.words.data() + j, 1, flat.text)[0];
  }
};

// Builds an index: records from `record_sources`, words from `word_sources`
// (both in priority order: of two equal entries the earlier source's stays).
// The maps are only read; the index shares their text storage. They must
// be maps built in this process, not views of an image (whose entries an
// index cannot point to); a view contributes nothing.
[[nodiscard]] MergedIndex build_merged_index(
    std::span<const ReadingMap* const> record_sources,
    std::span<const ReadingMap* const> word_sources);
[[nodiscard]] MergedIndex build_merged_index(
    std::initializer_list<const ReadingMap*> record_sources,
    std::initializer_list<const ReadingMap*> word_sources);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_MERGED_INDEX_H_
