/*
 * Ranks, de-duplicates and scores the hits of the search template in index_search.h, and copies
 * the survivors out as owned entries. search_index forwards to that template, which calls
 * hit_score for Prefix and Contains hits, clean_hits on the two lists of a word search, and finish
 * last. Until finish copies them, hits view the index, which must therefore stay unchanged. Exact
 * lookup is separate: it compares bytes, so normalise_reading has to be applied to the reading
 * first.
 */
#include "service/dictionary/lookup.h"

#include <algorithm>
#include <unordered_set>

#include "service/dictionary/index_search.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {

namespace {

constexpr uint32_t kScoreCap = 4000;
constexpr uint32_t kPenaltyPerChar = 20;
constexpr uint32_t kMaxPenalty = 300;

}  // namespace

namespace index_search {

void clean_hits(std::vector<Hit>* hits) {
  std::stable_sort(hits->begin(), hits->end(), [](const Hit& a, const Hit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.word < b.word;
  });
  // Equal words are adjacent only when their scores are equal.
  std::unordered_set<std::string_view> seen;
  seen.reserve(hits->size());
  std::vector<Hit> kept;
  kept.reserve(hits->size());
  for (const Hit& h : *hits) {
    if (!h.word.empty() && seen.insert(h.word).second) kept.push_back(h);
  }
  hits->swap(kept);
}

std::vector<DictionaryEntry> finish(std::vector<Hit> hits) {
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    if (a.match_kind != b.match_kind) return a.match_kind < b.match_kind;
    if (a.score != b.score) return a.score > b.score;
    return a.word < b.word;
  });
  std::vector<DictionaryEntry> out;
  out.reserve(std::min(hits.size(), kMaxSearchHits));
  std::unordered_set<std::string_view> seen;
  seen.reserve(hits.size());
  for (const Hit& h : hits) {
    if (out.size() == kMaxSearchHits) break;
    // A repeated word is skipped before it is copied and takes none of the kMaxSearchHits places.
    if (seen.insert(h.word).second) out.push_back(h.to_entry());
  }
  return out;
}

}  // namespace index_search

uint32_t hit_score(uint32_t stored_score, MatchKind kind, size_t query_chars,
                   size_t matched_chars) {
  const bool short_query = query_chars <= 2;
  uint32_t bonus;
  if (kind == MatchKind::Prefix) {
    bonus = short_query ? 2200 : 1600;
  } else {
    bonus = short_query ? 800 : 1200;
  }
  size_t extra = matched_chars > query_chars ? matched_chars - query_chars : 0;
  // Comparing before multiplying keeps the cast in range for huge lengths: 14 extra characters
  // cost 280, 15 or more cost 300.
  uint32_t penalty = extra >= kMaxPenalty / kPenaltyPerChar
                         ? kMaxPenalty
                         : static_cast<uint32_t>(extra) * kPenaltyPerChar;
  // The smallest bonus, 800, exceeds the largest penalty, 300, so the unsigned subtraction cannot
  // wrap.
  return std::min(stored_score, kScoreCap) / 4 + bonus - penalty;
}

std::string normalise_reading(std::string_view text) {
  return fold_katakana_to_hiragana(trim_white_space(text));
}

std::vector<DictionaryEntry> lookup_reading(const ReadingMap& map,
                                            std::string_view reading) {
  std::vector<DictionaryEntry> out;
  const EntryRange entries = map.find(reading);
  out.reserve(entries.size());
  for (const EntryView e : entries) out.push_back(e.to_entry());
  return out;
}

std::vector<DictionaryEntry> search_index(const MergedIndex& index,
                                          std::string_view query,
                                          bool reading_only) {
  return index_search::search(index, query, reading_only);
}

}  // namespace TavioIME
