#ifndef TAVIOIME_SERVICE_DICTIONARY_INDEX_SEARCH_H_
#define TAVIOIME_SERVICE_DICTIONARY_INDEX_SEARCH_H_

// The prefix/contains search of lookup.h over any index that offers what a
// MergedIndex does, so that an index updated in place (the user
// dictionary's) is searched by the very same rules as a built one. An
// `Index` has:
//   by_first_char.find(char32_t), by_char.find(char32_t),
//   by_bigram.find(uint64_t), words_by_char.find(char32_t): a span (or any
//     range) of uint32_t positions in the order MergedIndex lists them;
//   record_reading(position) -> std::string_view;
//   record_entries(position) -> EntryRange (best entry first);
//   word(position) -> EntryView;
// and may have pair_position_bits() (merged_index.h: pair postings that
// carry filters).
// Search only reads; the caller keeps the index unchanged meanwhile.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/lookup.h"
#include "service/dictionary/merged_index.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace index_search {

inline constexpr size_t kMaxPrefixHits = 8;
inline constexpr size_t kEnoughHits = 192;
inline constexpr size_t kEntriesPerRecord = 3;

// A hit while searching; the word still views the index.
using Hit = EntryView;

// Score descending, then word ascending; first entry of each word; no empty
// word.
void clean_hits(std::vector<Hit>* hits);

// Match kind, then score descending, then word ascending; one hit per word;
// at most kMaxSearchHits, copied out of the index.
[[nodiscard]] std::vector<DictionaryEntry> finish(std::vector<Hit> hits);

template <typename Index>
void take_record_hits(const Index& index, size_t position,
                      std::string_view reading, MatchKind kind,
                      size_t query_chars, std::vector<Hit>* hits) {
  size_t reading_chars = count_chars(reading);
  const EntryRange entries =
      index.record_entries(position).first(kEntriesPerRecord);
  for (size_t k = 0; k < entries.size(); ++k) {
    Hit hit = entries[k];
    hit.score = hit_score(hit.score, kind, query_chars, reading_chars);
    hit.match_kind = kind;
    hits->push_back(hit);
  }
}

template <typename Index>
std::vector<DictionaryEntry> search_by_reading(const Index& index,
                                               std::string_view query, size_t n,
                                               char32_t first,
                                               char32_t second) {
  std::vector<Hit> hits;
  decltype(index.by_bigram.find(0)) pair_list{};
  if (n >= 2) pair_list = index.by_bigram.find(bigram_key(first, second));
  // Pair postings that carry filters: the walks then read a record only
  // when its filter admits the query.
  unsigned position_bits = 0;
  if constexpr (requires { index.pair_position_bits(); }) {
    if (n >= 2) position_bits = index.pair_position_bits();
  }
  const PairQuery pair = position_bits != 0 ? pair_query(query) : PairQuery{};
  const unsigned filter_bits = 32 - position_bits;
  const uint32_t position_mask =
      position_bits != 0 ? (1u << position_bits) - 1 : ~0u;
  // Sets the record of the posting `value`; false when its filter rules
  // the query out there (a plain posting is the record itself).
  const auto admitted = [&](uint32_t value, bool prefix, uint32_t* position) {
    *position = value & position_mask;
    return position_bits == 0 || pair_filter_admits(value >> position_bits,
                                                    filter_bits, prefix, pair);
  };

  // Readings that begin with the query, best-scored first.
  const auto prefix_list = n == 1 ? index.by_first_char.find(first) : pair_list;
  for (uint32_t value : prefix_list) {
    uint32_t position;
    if (!admitted(value, true, &position)) continue;
    const std::string_view reading = index.record_reading(position);
    if (!reading.starts_with(query)) continue;     // bigram elsewhere
    if (reading.size() == query.size()) continue;  // exact: not a hit
    take_record_hits(index, position, reading, MatchKind::Prefix, n, &hits);
    if (hits.size() >= kMaxPrefixHits) break;
  }
  if (hits.size() > kMaxPrefixHits) hits.resize(kMaxPrefixHits);

  // Readings that hold the query after their start.
  const auto contains_list = n == 1 ? index.by_char.find(first) : pair_list;
  for (uint32_t value : contains_list) {
    uint32_t position;
    if (!admitted(value, false, &position)) continue;
    const std::string_view reading = index.record_reading(position);
    if (reading.starts_with(query)) continue;
    if (reading.find(query) == std::string_view::npos) continue;
    take_record_hits(index, position, reading, MatchKind::Contains, n, &hits);
    if (hits.size() >= kEnoughHits) break;
  }
  return finish(std::move(hits));
}

template <typename Index>
std::vector<DictionaryEntry> search_by_word(const Index& index,
                                            std::string_view query, size_t n,
                                            char32_t first) {
  std::vector<Hit> front;     // Exact and Prefix
  std::vector<Hit> contains;  // Contains
  for (uint32_t position : index.words_by_char.find(first)) {
    const EntryView entry = index.word(position);
    Hit hit = entry;
    if (entry.word == query) {
      hit.match_kind = MatchKind::Exact;  // keeps its own score
      front.push_back(hit);
    } else if (entry.word.starts_with(query)) {
      hit.match_kind = MatchKind::Prefix;
      hit.score =
          hit_score(entry.score, MatchKind::Prefix, n, count_chars(entry.word));
      front.push_back(hit);
    } else if (entry.word.find(query) != std::string_view::npos) {
      hit.match_kind = MatchKind::Contains;
      hit.score = hit_score(entry.score, MatchKind::Contains, n,
                            count_chars(entry.word));
      contains.push_back(hit);
    }
  }
  clean_hits(&front);
  if (front.size() > kMaxPrefixHits) front.resize(kMaxPrefixHits);
  clean_hits(&contains);
  front.insert(front.end(), contains.begin(), contains.end());
  return finish(std::move(front));
}

// search_index (lookup.h) over any index of the form above.
template <typename Index>
std::vector<DictionaryEntry> search(const Index& index, std::string_view query,
                                    bool reading_only) {
  if (query.empty()) return {};
  size_t pos = 0;
  const char32_t first = next_char(query, &pos);
  const char32_t second = pos < query.size() ? next_char(query, &pos) : 0;
  const size_t n = count_chars(query);
  if (reading_only || is_all_hiragana_or_long_vowel(query)) {
    return search_by_reading(index, query, n, first, second);
  }
  return search_by_word(index, query, n, first);
}

}  // namespace index_search
}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_INDEX_SEARCH_H_
