#include "service/dictionary/merged_index.h"

#include <algorithm>
#include <numeric>

#include "service/romaji/text_fold.h"

namespace TavioIME {

namespace {

// Score descending, then word bytes ascending: the order of an index
// record's entries and of the word list.
inline bool better(const EntryView& a, const EntryView& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.word < b.word;
}

// Sorts `list` (in merge order) by score descending, then word ascending,
// keeping the first entry of each word (the earliest at equal scores) and no
// empty word. Returns the new length.
size_t clean_entries(EntryView* list, size_t count,
                     std::vector<uint32_t>* order_scratch) {
  if (count == 1) return list[0].word.empty() ? 0 : 1;
  // Group equal words together with the one that stays first, then drop the
  // rest of each group; the survivors have distinct words, so the final sort
  // needs no stability.
  std::vector<uint32_t>& order = *order_scratch;
  order.resize(count);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [list](uint32_t a, uint32_t b) {
    if (list[a].word != list[b].word) return list[a].word < list[b].word;
    if (list[a].score != list[b].score) return list[a].score > list[b].score;
    return a < b;
  });
  std::vector<EntryView> kept;
  kept.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const EntryView& e = list[order[i]];
    if (e.word.empty()) continue;
    if (!kept.empty() && kept.back().word == e.word) continue;
    kept.push_back(e);
  }
  std::sort(kept.begin(), kept.end(), better);
  std::copy(kept.begin(), kept.end(), list);
  return kept.size();
}

// Distinct characters of `text` in order of first occurrence.
void distinct_chars(std::string_view text, std::vector<char32_t>* chars,
                    std::vector<char32_t>* all) {
  all->clear();
  for (size_t pos = 0; pos < text.size();) all->push_back(next_char(text, &pos));
  chars->clear();
  for (char32_t c : *all) {
    if (std::find(chars->begin(), chars->end(), c) == chars->end()) {
      chars->push_back(c);
    }
  }
}

void add_store(std::vector<std::shared_ptr<const TextStore>>* stores,
               const ReadingMap& map) {
  const auto& store = map.store();
  if (store && std::find(stores->begin(), stores->end(), store) ==
                   stores->end()) {
    stores->push_back(store);
  }
}

void build_records(std::span<const ReadingMap* const> sources,
                   MergedIndex* index) {
  size_t total_entries = 0;
  size_t total_readings = 0;
  for (const ReadingMap* map : sources) {
    total_entries += map->entry_count();
    total_readings += map->size();
  }
  // 1. Merge the lists of equal readings, in source order.
  std::vector<std::string_view> readings;
  readings.reserve(total_readings);
  StringIdTable ids;
  ids.reserve(total_readings);
  std::vector<uint32_t> counts;
  counts.reserve(total_readings + 1);
  std::vector<std::vector<uint32_t>> merged_ids(sources.size());
  for (size_t s = 0; s < sources.size(); ++s) {
    const ReadingMap& map = *sources[s];
    merged_ids[s].resize(map.size());
    for (size_t r = 0; r < map.size(); ++r) {
      std::string_view reading = map.reading(r);
      uint32_t id = ids.find(reading, readings);
      if (id == StringIdTable::kNotFound) {
        id = static_cast<uint32_t>(readings.size());
        readings.push_back(reading);
        ids.insert_new(reading, id);
        counts.push_back(0);
      }
      counts[id] += static_cast<uint32_t>(map.entries(r).size());
      merged_ids[s][r] = id;
    }
  }
  const size_t reading_count = readings.size();

  // 3. Records in ascending byte order of the reading: assign each merged
  // reading its record position first, then lay the entries out in that
  // order so records and their entries are both sequential.
  std::vector<uint32_t> by_reading(reading_count);
  std::iota(by_reading.begin(), by_reading.end(), 0u);
  std::sort(by_reading.begin(), by_reading.end(),
            [&readings](uint32_t a, uint32_t b) {
              return readings[a] < readings[b];
            });
  std::vector<uint32_t> position_of(reading_count);
  for (uint32_t p = 0; p < reading_count; ++p) position_of[by_reading[p]] = p;

  std::vector<uint32_t> start(reading_count + 1, 0);
  for (uint32_t p = 0; p < reading_count; ++p) {
    start[p + 1] = start[p] + counts[by_reading[p]];
  }
  index->record_entries.resize(total_entries);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (size_t s = 0; s < sources.size(); ++s) {
    const ReadingMap& map = *sources[s];
    for (size_t r = 0; r < map.size(); ++r) {
      uint32_t p = position_of[merged_ids[s][r]];
      for (const EntryView& e : map.entries(r)) {
        index->record_entries[fill[p]++] = e;
      }
    }
  }
  merged_ids.clear();

  // 2. Clean every merged list in place and compact the array.
  index->records.reserve(reading_count);
  std::vector<uint32_t> order_scratch;
  uint32_t out = 0;
  for (uint32_t p = 0; p < reading_count; ++p) {
    EntryView* list = index->record_entries.data() + start[p];
    size_t kept = clean_entries(list, start[p + 1] - start[p], &order_scratch);
    if (kept == 0) continue;  // only empty words: no record
    if (out != start[p]) {
      std::copy(list, list + kept, index->record_entries.data() + out);
    }
    index->records.push_back(IndexRecord{readings[by_reading[p]], out,
                                         static_cast<uint32_t>(kept),
                                         index->record_entries[out].score});
    out += static_cast<uint32_t>(kept);
  }
  index->record_entries.resize(out);
  index->record_entries.shrink_to_fit();
}

void build_postings(MergedIndex* index) {
  const auto& records = index->records;
  // Posting lists are ordered by best score descending, then reading
  // ascending; records already are in reading order, so visiting them in
  // this rank order fills every list in its final order.
  std::vector<uint32_t> rank(records.size());
  std::iota(rank.begin(), rank.end(), 0u);
  std::stable_sort(rank.begin(), rank.end(),
                   [&records](uint32_t a, uint32_t b) {
                     return records[a].best_score > records[b].best_score;
                   });
  PostingMap<char32_t>::Builder first_char;
  PostingMap<char32_t>::Builder any_char;
  PostingMap<uint64_t>::Builder bigram;
  first_char.reserve(records.size());
  any_char.reserve(records.size() * 4);
  bigram.reserve(records.size() * 4);
  std::vector<char32_t> chars, all;
  std::vector<uint64_t> pairs;
  for (uint32_t i : rank) {
    distinct_chars(records[i].reading, &chars, &all);
    if (all.empty()) continue;
    first_char.add(all[0], i);
    for (char32_t c : chars) any_char.add(c, i);
    pairs.clear();
    for (size_t k = 0; k + 1 < all.size(); ++k) {
      uint64_t key = bigram_key(all[k], all[k + 1]);
      if (std::find(pairs.begin(), pairs.end(), key) == pairs.end()) {
        pairs.push_back(key);
        bigram.add(key, i);
      }
    }
  }
  index->by_first_char = std::move(first_char).build(kMaxPostings);
  index->by_char = std::move(any_char).build(kMaxPostings);
  index->by_bigram = std::move(bigram).build(kMaxPostings);
}

void build_words(std::span<const ReadingMap* const> sources,
                 MergedIndex* index) {
  size_t total = 0;
  for (const ReadingMap* map : sources) total += map->entry_count();
  std::vector<EntryView>& words = index->words;
  words.reserve(total);
  std::vector<std::string_view> texts;  // texts[i] == words[i].word
  texts.reserve(total);
  StringIdTable ids;
  ids.reserve(total);
  for (const ReadingMap* map : sources) {
    for (size_t r = 0; r < map->size(); ++r) {
      for (const EntryView& e : map->entries(r)) {
        if (e.word.empty()) continue;
        uint32_t id = ids.find(e.word, texts);
        if (id == StringIdTable::kNotFound) {
          id = static_cast<uint32_t>(words.size());
          words.push_back(e);
          texts.push_back(e.word);
          ids.insert_new(e.word, id);
        } else if (words[id].score < e.score) {
          words[id] = e;  // the category goes with the better entry
        }
      }
    }
  }
  std::sort(words.begin(), words.end(), better);
  words.shrink_to_fit();

  PostingMap<char32_t>::Builder by_char;
  by_char.reserve(words.size() * 3);
  std::vector<char32_t> chars, all;
  for (uint32_t j = 0; j < words.size(); ++j) {
    distinct_chars(words[j].word, &chars, &all);
    for (char32_t c : chars) by_char.add(c, j);
  }
  index->words_by_char = std::move(by_char).build(kMaxPostings);
}

}  // namespace

MergedIndex build_merged_index(
    std::span<const ReadingMap* const> record_sources,
    std::span<const ReadingMap* const> word_sources) {
  MergedIndex index;
  build_records(record_sources, &index);
  build_postings(&index);
  build_words(word_sources, &index);
  for (const ReadingMap* map : record_sources) add_store(&index.stores, *map);
  for (const ReadingMap* map : word_sources) add_store(&index.stores, *map);
  return index;
}

MergedIndex build_merged_index(
    std::initializer_list<const ReadingMap*> record_sources,
    std::initializer_list<const ReadingMap*> word_sources) {
  return build_merged_index(
      std::span<const ReadingMap* const>(record_sources.begin(),
                                         record_sources.size()),
      std::span<const ReadingMap* const>(word_sources.begin(),
                                         word_sources.size()));
}

}  // namespace TavioIME
