#include "service/dictionary/lookup.h"

#include <algorithm>
#include <unordered_set>

#include "service/romaji/text_fold.h"

namespace TavioIME {

namespace {

constexpr size_t kMaxPrefixHits = 8;
constexpr size_t kEnoughHits = 192;
constexpr size_t kEntriesPerRecord = 3;
constexpr uint32_t kScoreCap = 4000;
constexpr uint32_t kPenaltyPerChar = 20;
constexpr uint32_t kMaxPenalty = 300;

// A hit while searching; the word still views the index.
using Hit = EntryView;

// Score descending, then word ascending; first entry of each word; no empty
// word.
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
    if (seen.insert(h.word).second) out.push_back(h.to_entry());
  }
  return out;
}

void take_record_hits(const MergedIndex& index, size_t position,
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

std::vector<DictionaryEntry> search_by_reading(const MergedIndex& index,
                                               std::string_view query, size_t n,
                                               char32_t first,
                                               char32_t second) {
  std::vector<Hit> hits;
  const std::span<const uint32_t> pair_list =
      n >= 2 ? index.by_bigram.find(bigram_key(first, second))
             : std::span<const uint32_t>();

  // Readings that begin with the query, best-scored first.
  const std::span<const uint32_t> prefix_list =
      n == 1 ? index.by_first_char.find(first) : pair_list;
  for (uint32_t position : prefix_list) {
    const std::string_view reading = index.record_reading(position);
    if (!reading.starts_with(query)) continue;     // bigram elsewhere
    if (reading.size() == query.size()) continue;  // exact: not a hit
    take_record_hits(index, position, reading, MatchKind::Prefix, n, &hits);
    if (hits.size() >= kMaxPrefixHits) break;
  }
  if (hits.size() > kMaxPrefixHits) hits.resize(kMaxPrefixHits);

  // Readings that hold the query after their start.
  const std::span<const uint32_t> contains_list =
      n == 1 ? index.by_char.find(first) : pair_list;
  for (uint32_t position : contains_list) {
    const std::string_view reading = index.record_reading(position);
    if (reading.starts_with(query)) continue;
    if (reading.find(query) == std::string_view::npos) continue;
    take_record_hits(index, position, reading, MatchKind::Contains, n, &hits);
    if (hits.size() >= kEnoughHits) break;
  }
  return finish(std::move(hits));
}

std::vector<DictionaryEntry> search_by_word(const MergedIndex& index,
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

}  // namespace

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
  uint32_t penalty = extra >= kMaxPenalty / kPenaltyPerChar
                         ? kMaxPenalty
                         : static_cast<uint32_t>(extra) * kPenaltyPerChar;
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

}  // namespace TavioIME
