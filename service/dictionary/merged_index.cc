#include "service/dictionary/merged_index.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "service/romaji/text_fold.h"

namespace TavioIME {

namespace {

// The first 16 bytes of a text as two big-endian numbers, zero-padded, so
// that most byte-order comparisons of texts are two integer comparisons on
// data already in the sort array instead of two cache misses into the texts.
// Equal keys fall back to comparing the texts.
struct TextPrefix {
  uint64_t high = 0;
  uint64_t low = 0;
};

inline TextPrefix text_prefix(std::string_view text) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), 16));
  TextPrefix p;
  for (int i = 0; i < 8; ++i) p.high = (p.high << 8) | bytes[i];
  for (int i = 8; i < 16; ++i) p.low = (p.low << 8) | bytes[i];
  return p;
}

// -1, 0, 1 as a's text is before, equal to or after b's in byte order.
inline int compare_texts(const TextPrefix& pa, std::string_view a,
                         const TextPrefix& pb, std::string_view b) {
  if (pa.high != pb.high) return pa.high < pb.high ? -1 : 1;
  if (pa.low != pb.low) return pa.low < pb.low ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The index build walks records and words in score order, which is random
// in memory; fetching a few steps ahead hides most of the cache misses.
inline void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}
constexpr size_t kAhead = 8;

// Stable sort of `items` by descending `score_of(item)`, a least-significant
// digit radix sort: 11 bits a pass, passes over digits that every item
// shares skipped (scores mostly fit in 12 bits).
template <typename Item, typename ScoreOf>
void stable_sort_by_score_descending(std::vector<Item>* items,
                                     ScoreOf score_of) {
  constexpr int kBits = 11;
  constexpr uint32_t kMask = (1u << kBits) - 1;
  if (items->size() < 2) return;
  uint32_t any_set = 0, all_set = 0xFFFFFFFFu;
  for (const Item& item : *items) {
    any_set |= score_of(item);
    all_set &= score_of(item);
  }
  std::vector<Item> other(items->size());
  std::vector<uint32_t> counts(size_t{1} << kBits);
  for (int shift = 0; shift < 32; shift += kBits) {
    // Digits where every item has the same bits need no pass.
    if ((((any_set ^ all_set) >> shift) & kMask) == 0) continue;
    std::fill(counts.begin(), counts.end(), 0);
    // Descending: bucket by the complemented digit.
    for (const Item& item : *items) {
      ++counts[kMask - ((score_of(item) >> shift) & kMask)];
    }
    uint32_t sum = 0;
    for (uint32_t& c : counts) {
      uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (const Item& item : *items) {
      other[counts[kMask - ((score_of(item) >> shift) & kMask)]++] = item;
    }
    items->swap(other);
  }
}

// Score descending, then word bytes ascending: the order of an index
// record's entries and of the word list.
inline bool better(const EntryView& a, const EntryView& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.word < b.word;
}

// Sorts `list` (in merge order) by score descending, then word ascending,
// keeping the first entry of each word (so the earliest source wins at equal
// scores) and no empty word. Returns the new length.
size_t clean_entries(EntryView* list, size_t count,
                     std::vector<EntryView>* scratch) {
  if (count == 1) return list[0].word.empty() ? 0 : 1;
  // Stable insertion sort; merged lists are short.
  if (count <= 16) {
    for (size_t i = 1; i < count; ++i) {
      EntryView value = list[i];
      size_t hole = i;
      while (hole > 0 && better(value, list[hole - 1])) {
        list[hole] = list[hole - 1];
        --hole;
      }
      list[hole] = value;
    }
  } else {
    std::stable_sort(list, list + count, better);
  }
  // After the sort, two entries of one word are adjacent unless their
  // scores differ; the first one is the one to keep either way.
  size_t kept = 0;
  if (count <= 16) {
    for (size_t i = 0; i < count; ++i) {
      if (list[i].word.empty()) continue;
      bool seen = false;
      for (size_t k = 0; k < kept && !seen; ++k)
        seen = list[k].word == list[i].word;
      if (!seen) list[kept++] = list[i];
    }
    return kept;
  }
  scratch->assign(list, list + count);
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  // Group by word, first occurrence first, to find the survivors.
  std::stable_sort(order.begin(), order.end(),
                   [scratch](uint32_t a, uint32_t b) {
                     return (*scratch)[a].word < (*scratch)[b].word;
                   });
  std::vector<bool> keep(count, false);
  for (size_t i = 0; i < count; ++i) {
    const EntryView& e = (*scratch)[order[i]];
    if (e.word.empty()) continue;
    if (i > 0 && (*scratch)[order[i - 1]].word == e.word) continue;
    keep[order[i]] = true;
  }
  for (size_t i = 0; i < count; ++i) {
    if (keep[i]) list[kept++] = (*scratch)[i];
  }
  return kept;
}

// Reading ids of `map` in ascending byte order of the reading.
std::vector<uint32_t> sorted_readings(const ReadingMap& map) {
  std::vector<uint32_t> ids(map.size());
  std::iota(ids.begin(), ids.end(), 0u);
  if (map.readings_sorted()) return ids;
  struct Item {
    TextPrefix prefix;
    uint32_t id;
  };
  std::vector<Item> items(map.size());
  for (uint32_t i = 0; i < map.size(); ++i) {
    items[i] = Item{text_prefix(map.reading(i)), i};
  }
  std::sort(items.begin(), items.end(), [&map](const Item& a, const Item& b) {
    return compare_texts(a.prefix, map.reading(a.id), b.prefix,
                         map.reading(b.id)) < 0;
  });
  for (size_t i = 0; i < items.size(); ++i) ids[i] = items[i].id;
  return ids;
}

// True when `list` is already in record form: score descending, then word
// ascending, no empty word, no word twice.
bool is_clean(std::span<const EntryView> list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].word.empty()) return false;
    if (i > 0 && !better(list[i - 1], list[i])) return false;
    // Equal words with different scores pass the order test; look back
    // (lists are short).
    for (size_t k = 0; k < i; ++k) {
      if (list[k].word == list[i].word) return false;
    }
  }
  return true;
}

void build_records(std::span<const ReadingMap* const> sources,
                   MergedIndex* index) {
  size_t total_readings = 0;
  for (const ReadingMap* map : sources) total_readings += map->size();
  index->records.reserve(total_readings);

  // Merge the sources' readings in ascending byte order. A reading found in
  // one source whose list is already clean shares that list; the others get
  // a cleaned copy of their merged list (entries in source order first).
  struct Cursor {
    const ReadingMap* map;
    std::vector<uint32_t> order;
    size_t next = 0;
    std::string_view head() const { return map->reading(order[next]); }
    bool done() const { return next == order.size(); }
  };
  std::vector<Cursor> cursors;
  cursors.reserve(sources.size());
  for (const ReadingMap* map : sources) {
    if (!map->empty()) cursors.push_back(Cursor{map, sorted_readings(*map)});
  }
  // Copies are placed after the merge, once the array no longer moves;
  // until then a copied record holds its offset in `copied_at`.
  auto copies = std::make_shared<std::vector<EntryView>>();
  std::vector<std::pair<uint32_t, uint32_t>> copied_at;  // record, offset
  std::vector<std::span<const EntryView>> lists;
  std::vector<EntryView> scratch;
  std::vector<EntryView> clean_scratch;
  while (true) {
    const Cursor* lowest = nullptr;
    for (const Cursor& c : cursors) {
      if (!c.done() && (lowest == nullptr || c.head() < lowest->head())) {
        lowest = &c;
      }
    }
    if (lowest == nullptr) break;
    const std::string_view reading = lowest->head();
    lists.clear();
    for (Cursor& c : cursors) {
      if (c.done() || c.head() != reading) continue;
      lists.push_back(c.map->built_entries(c.order[c.next]));
      ++c.next;
    }
    if (lists.size() == 1 && is_clean(lists[0])) {
      index->records.push_back(IndexRecord{
          reading, lists[0].data(), static_cast<uint32_t>(lists[0].size()),
          lists[0][0].score});
      continue;
    }
    scratch.clear();
    for (std::span<const EntryView> list : lists) {
      scratch.insert(scratch.end(), list.begin(), list.end());
    }
    size_t kept = clean_entries(scratch.data(), scratch.size(), &clean_scratch);
    if (kept == 0) continue;  // only empty words: no record
    copied_at.emplace_back(static_cast<uint32_t>(index->records.size()),
                           static_cast<uint32_t>(copies->size()));
    index->records.push_back(IndexRecord{
        reading, nullptr, static_cast<uint32_t>(kept), scratch[0].score});
    copies->insert(copies->end(), scratch.begin(), scratch.begin() + kept);
  }
  copies->shrink_to_fit();
  for (const auto& [record, offset] : copied_at) {
    index->records[record].entries = copies->data() + offset;
  }
  index->records.shrink_to_fit();
  if (!copies->empty()) index->owners.push_back(std::move(copies));
}

// Calls f(character) for each distinct character of `text` and g(pair key)
// for each distinct pair of consecutive characters; returns the first
// character (0 and nothing called for an empty text).
template <typename OnChar, typename OnPair>
void for_each_distinct(std::string_view text, std::vector<char32_t>* chars,
                       std::vector<uint64_t>* pairs, OnChar on_char,
                       OnPair on_pair) {
  chars->clear();
  pairs->clear();
  char32_t previous = 0;
  for (size_t pos = 0; pos < text.size();) {
    const bool has_previous = pos > 0;
    char32_t c = next_char(text, &pos);
    if (std::find(chars->begin(), chars->end(), c) == chars->end()) {
      chars->push_back(c);
      on_char(c);
    }
    if (has_previous) {
      uint64_t key = bigram_key(previous, c);
      if (std::find(pairs->begin(), pairs->end(), key) == pairs->end()) {
        pairs->push_back(key);
        on_pair(previous, c, key);
      }
    }
    previous = c;
  }
}

// Counts how many positions each frequent key has been given, so that the
// pairs beyond the cap (which the list would drop anyway) are never
// collected. Lists are filled in their final order, so the first `cap`
// positions of a key are the ones it keeps. Keys outside the counted ranges
// are always collected and capped when the map is built.
class CharCap {
 public:
  // Inactive when no list can reach the cap (too few positions in all).
  explicit CharCap(bool active) {
    if (active) counts_.assign(0x10000, 0);
  }
  // Counts characters of the Basic Multilingual Plane.
  bool take(char32_t c) {
    if (c >= counts_.size()) return true;
    if (counts_[c] >= kMaxPostings) return false;
    ++counts_[c];
    return true;
  }

 private:
  std::vector<uint16_t> counts_;
};

class BigramCap {
 public:
  explicit BigramCap(bool active) {
    if (active) counts_.assign(static_cast<size_t>(kSmall) * kSmall, 0);
  }
  // Counts pairs of ASCII, hiragana and katakana characters.
  bool take(char32_t first, char32_t second) {
    if (counts_.empty()) return true;
    int a = slot(first), b = slot(second);
    if (a < 0 || b < 0) return true;
    uint16_t& n = counts_[static_cast<size_t>(a) * kSmall + b];
    if (n >= kMaxPostings) return false;
    ++n;
    return true;
  }

 private:
  static constexpr int kSmall = 0x80 + 0xC0;
  static int slot(char32_t c) {
    if (c < 0x80) return static_cast<int>(c);
    if (c >= 0x3040 && c < 0x3100) return static_cast<int>(0x80 + c - 0x3040);
    return -1;
  }
  std::vector<uint16_t> counts_;
};

void build_postings(MergedIndex* index) {
  const auto& records = index->records;
  // Posting lists are ordered by best score descending, then reading
  // ascending; records already are in reading order, so visiting them in
  // this rank order fills every list in its final order.
  struct Ranked {
    uint32_t score;
    uint32_t position;
  };
  std::vector<Ranked> ranked(records.size());
  for (uint32_t i = 0; i < records.size(); ++i) {
    ranked[i] = Ranked{records[i].best_score, i};
  }
  stable_sort_by_score_descending(&ranked,
                                  [](const Ranked& r) { return r.score; });
  std::vector<uint32_t> rank(records.size());
  for (size_t k = 0; k < ranked.size(); ++k) rank[k] = ranked[k].position;
  PostingMap<char32_t>::Builder first_char;
  PostingMap<char32_t>::Builder any_char;
  PostingMap<uint64_t>::Builder bigram;
  first_char.reserve(records.size());
  any_char.reserve(records.size() * 4);
  bigram.reserve(records.size() * 4);
  std::vector<char32_t> chars;
  std::vector<uint64_t> pairs;
  const bool can_overflow = records.size() > kMaxPostings;
  CharCap first_cap(can_overflow), char_cap(can_overflow);
  BigramCap bigram_cap(can_overflow);
  for (size_t k = 0; k < rank.size(); ++k) {
    if (k + 2 * kAhead < rank.size()) prefetch(&records[rank[k + 2 * kAhead]]);
    if (k + kAhead < rank.size()) {
      prefetch(records[rank[k + kAhead]].reading.data());
    }
    const uint32_t i = rank[k];
    std::string_view reading = records[i].reading;
    if (reading.empty()) continue;
    size_t pos = 0;
    char32_t first = next_char(reading, &pos);
    if (first_cap.take(first)) first_char.add(first, i);
    for_each_distinct(
        reading, &chars, &pairs,
        [&](char32_t c) {
          if (char_cap.take(c)) any_char.add(c, i);
        },
        [&](char32_t a, char32_t b, uint64_t key) {
          if (bigram_cap.take(a, b)) bigram.add(key, i);
        });
  }
  index->by_first_char = std::move(first_char).build(kMaxPostings);
  index->by_char = std::move(any_char).build(kMaxPostings);
  index->by_bigram = std::move(bigram).build(kMaxPostings);
}

void build_words(std::span<const ReadingMap* const> sources,
                 MergedIndex* index) {
  // 1. The best entry of each distinct word, in visiting order (source
  // order, then reading, then entry): a hash lookup per entry, issued a few
  // entries ahead so that the cache misses overlap.
  std::vector<const EntryView*> entries;
  size_t total = 0;
  for (const ReadingMap* map : sources) total += map->entry_count();
  entries.reserve(total);
  for (const ReadingMap* map : sources) {
    for (size_t r = 0; r < map->size(); ++r) {
      for (const EntryView& e : map->built_entries(r)) {
        if (!e.word.empty()) entries.push_back(&e);
      }
    }
  }
  std::vector<const EntryView*> best;
  std::vector<std::string_view> texts;  // texts[id] == best[id]->word
  best.reserve(entries.size());
  texts.reserve(entries.size());
  {
    StringIdTable ids;
    ids.reserve(entries.size());
    uint64_t hashes[kAhead];
    const size_t n = entries.size();
    for (size_t k = 0; k < std::min(n, kAhead); ++k) {
      hashes[k] = hash_text(entries[k]->word);
      ids.prefetch(hashes[k]);
    }
    for (size_t k = 0; k < n; ++k) {
      const EntryView* e = entries[k];
      const uint64_t hash = hashes[k % kAhead];
      if (k + kAhead < n) {
        uint64_t ahead = hash_text(entries[k + kAhead]->word);
        hashes[k % kAhead] = ahead;
        ids.prefetch(ahead);
      }
      uint32_t id = ids.find(e->word, hash, texts);
      if (id == StringIdTable::kNotFound) {
        ids.insert_new(hash, static_cast<uint32_t>(best.size()));
        best.push_back(e);
        texts.push_back(e->word);
      } else if (best[id]->score < e->score) {
        best[id] = e;  // the category goes with the better entry
      }
    }
  }
  entries.clear();
  entries.shrink_to_fit();

  // 2. Score descending, then word ascending: a radix sort by score, then a
  // sort of each run of equal scores by word on compact keys (the words are
  // distinct, so the texts are compared only past a shared 16-byte start).
  struct Key {
    TextPrefix prefix;
    uint32_t size;
    uint32_t id;
  };
  std::vector<Key> keys(best.size());
  for (uint32_t id = 0; id < best.size(); ++id) {
    keys[id] = Key{text_prefix(texts[id]),
                   static_cast<uint32_t>(texts[id].size()), id};
  }
  struct Scored {
    uint32_t score;
    uint32_t id;
  };
  std::vector<Scored> order(best.size());
  for (uint32_t id = 0; id < best.size(); ++id) {
    order[id] = Scored{best[id]->score, id};
  }
  stable_sort_by_score_descending(&order,
                                  [](const Scored& s) { return s.score; });
  auto word_less = [&texts](const Key& a, const Key& b) {
    if (a.prefix.high != b.prefix.high) return a.prefix.high < b.prefix.high;
    if (a.prefix.low != b.prefix.low) return a.prefix.low < b.prefix.low;
    if (a.size <= 16 && b.size <= 16) return a.size < b.size;
    return texts[a.id] < texts[b.id];
  };
  index->words.resize(best.size());
  std::vector<Key> run;
  for (size_t begin = 0; begin < order.size();) {
    size_t end = begin + 1;
    while (end < order.size() && order[end].score == order[begin].score) ++end;
    run.clear();
    for (size_t k = begin; k < end; ++k) run.push_back(keys[order[k].id]);
    std::sort(run.begin(), run.end(), word_less);
    for (size_t k = begin; k < end; ++k) {
      index->words[k] = best[run[k - begin].id];
    }
    begin = end;
  }

  PostingMap<char32_t>::Builder by_char;
  by_char.reserve(index->words.size() * 3);
  std::vector<char32_t> chars;
  CharCap cap(index->words.size() > kMaxPostings);
  for (uint32_t j = 0; j < index->words.size(); ++j) {
    if (j + 2 * kAhead < index->words.size()) {
      prefetch(index->words[j + 2 * kAhead]);
    }
    if (j + kAhead < index->words.size()) {
      prefetch(index->words[j + kAhead]->word.data());
    }
    std::string_view word = index->words[j]->word;
    chars.clear();
    for (size_t pos = 0; pos < word.size();) {
      char32_t c = next_char(word, &pos);
      if (std::find(chars.begin(), chars.end(), c) == chars.end()) {
        chars.push_back(c);
        if (cap.take(c)) by_char.add(c, j);
      }
    }
  }
  index->words_by_char = std::move(by_char).build(kMaxPostings);
}

void add_owner(std::vector<std::shared_ptr<const void>>* owners,
               const ReadingMap& map) {
  std::shared_ptr<const void> owner = map.owner();
  if (std::find(owners->begin(), owners->end(), owner) == owners->end()) {
    owners->push_back(std::move(owner));
  }
}

}  // namespace

MergedIndex build_merged_index(
    std::span<const ReadingMap* const> record_sources,
    std::span<const ReadingMap* const> word_sources) {
  MergedIndex index;
  build_records(record_sources, &index);
  build_postings(&index);
  build_words(word_sources, &index);
  for (const ReadingMap* map : record_sources) add_owner(&index.owners, *map);
  for (const ReadingMap* map : word_sources) add_owner(&index.owners, *map);
  return index;
}

uint32_t pair_filter(std::string_view reading, char32_t first, char32_t second,
                     unsigned bits) {
  const uint32_t every = (1u << bits) - 1;
  std::vector<char32_t> chars;
  size_t pos = 0;
  while (pos < reading.size()) {
    const char32_t c = next_char(reading, &pos);
    if (c >= kInvalidByteBase) return every;
    chars.push_back(c);
  }
  const unsigned a = (bits - 1) / 2;
  const unsigned b = bits - 2 - a;
  const uint32_t codes = (1u << a) - 1;
  uint32_t filter = 0;
  for (size_t i = 0; i + 1 < chars.size(); ++i) {
    if (chars[i] != first || chars[i + 1] != second) continue;
    const bool followed = i + 2 < chars.size();
    if (i == 0) {
      filter |= 1u << (bits - 1);
      if (followed) filter |= 1 + chars[2] % codes;
    } else {
      filter |= 1u << (bits - 2);
      if (followed) filter |= 1u << (a + chars[i + 2] % b);
    }
  }
  return filter;
}

PairQuery pair_query(std::string_view query) {
  PairQuery q;
  size_t pos = 0;
  while (pos < query.size()) {
    const char32_t c = next_char(query, &pos);
    if (c >= kInvalidByteBase) return PairQuery{};
    if (++q.chars == 3) q.third = c;
  }
  q.usable = true;
  return q;
}

MergedIndex MergedIndex::view(const FlatMergedIndex& flat,
                              PostingMap<char32_t> words_by_char,
                              PostingMap<char32_t> by_first_char,
                              PostingMap<char32_t> by_char,
                              PostingMap<uint64_t> by_bigram) {
  MergedIndex index;
  index.flat = flat;
  index.prebuilt = true;
  index.words_by_char = std::move(words_by_char);
  index.by_first_char = std::move(by_first_char);
  index.by_char = std::move(by_char);
  index.by_bigram = std::move(by_bigram);
  return index;
}

MergedIndex build_merged_index(
    std::initializer_list<const ReadingMap*> record_sources,
    std::initializer_list<const ReadingMap*> word_sources) {
  return build_merged_index(std::span<const ReadingMap* const>(
                                record_sources.begin(), record_sources.size()),
                            std::span<const ReadingMap* const>(
                                word_sources.begin(), word_sources.size()));
}

}  // namespace TavioIME
