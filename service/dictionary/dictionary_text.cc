/*
 * Turns tab-separated dictionary lines into maps from a folded reading to its entries, best score
 * first. The parser cuts a text into lines and files each accepted pair with a builder; build()
 * then numbers the readings, groups the entries by reading and sorts each group. Words and
 * unfolded keys stay views into the text, so the text is either copied into the map's own store
 * before parsing or has to be kept alive by the caller. Lookups compare exact bytes, so a query
 * needs the same trimming and folding as the filed keys, which dictionary_key gives.
 */
#include "service/dictionary/dictionary_text.h"

#include <algorithm>
#include <cstring>

#include "protocol/numbers.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {

// ---------------------------------------------------------------------------
// TextStore

namespace {
// Short strings share chunks of at least this size; a longer one gets a chunk of exactly its own
// length.
constexpr size_t kMinChunk = 64 * 1024;
}  // namespace

// Guarantees that the next `bytes` bytes fit in one chunk. The unused tail of the current chunk is
// given up, but older chunks are neither moved nor freed, so views already handed out stay valid.
void TextStore::reserve(size_t bytes) {
  if (chunk_size_ - chunk_used_ >= bytes) return;
  chunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
  chunk_size_ = bytes;
  chunk_used_ = 0;
}

std::string_view TextStore::keep(std::string_view text) {
  // Returning early also covers a store with no chunk yet, where chunks_.back() below would be
  // undefined.
  if (text.empty()) return {};
  if (chunk_size_ - chunk_used_ < text.size()) {
    reserve(std::max(kMinChunk, text.size()));
  }
  char* dest = chunks_.back().get() + chunk_used_;
  std::memcpy(dest, text.data(), text.size());
  chunk_used_ += text.size();
  used_total_ += text.size();
  return {dest, text.size()};
}

// ---------------------------------------------------------------------------
// ReadingMap

ReadingMap::ReadingMap() {
  // Every empty map shares one empty value, so the accessors need no check.
  static const std::shared_ptr<const Data> empty = std::make_shared<Data>();
  data_ = empty;
}

ReadingMap ReadingMap::view(const FlatReadingMap& flat) {
  // The null data pointer is never followed by find(), because flat_ sends the lookup to the flat
  // tables instead.
  ReadingMap map(nullptr);
  map.flat_view_ = flat;
  map.flat_ = true;
  return map;
}

EntryRange ReadingMap::find(std::string_view reading) const {
  uint32_t id;
  if (flat_) {
    id = StringIdTable::find_in_compact(
        flat_view_.slots, flat_view_.id_bits, hash_text(reading),
        [&](uint32_t candidate) {
          // The bound check comes first so that an id outside the map is rejected before its
          // reading is fetched. The full comparison then settles whether a candidate offered for
          // this hash really is the reading asked for.
          return candidate < size() && this->reading(candidate) == reading;
        });
  } else {
    id = data_->ids.find(reading, data_->readings);
  }
  if (id == StringIdTable::kNotFound) return {};
  return entries(id);
}

// Both numbers are hints for reserving memory, not limits. An expected_readings of 0 means
// unknown, and build() then sizes the id table by the number of entries.
ReadingMapBuilder::ReadingMapBuilder(size_t expected_readings,
                                     size_t expected_entries)
    : data_(std::make_shared<ReadingMap::Data>()),
      expected_readings_(expected_readings) {
  pending_.reserve(expected_entries);
}

std::string_view ReadingMapBuilder::keep_reading(std::string_view reading) {
  // Entries of one reading usually come together: share one copy.
  if (!last_kept_.empty() && last_kept_ == reading) return last_kept_;
  // Just the previous reading is remembered, so a reading that returns after another one is stored
  // again. That costs bytes but not correctness: build() compares contents and keeps the first
  // view.
  last_kept_ = data_->store.keep(reading);
  return last_kept_;
}

void ReadingMapBuilder::add(std::string_view reading, std::string_view word,
                            uint32_t score, EntryCategory category) {
  pending_.push_back(
      {keep_reading(reading),
       EntryView{data_->store.keep(word), score, MatchKind::Exact, category}});
}

// Copies neither string: the bytes of both must outlive the finished map.
void ReadingMapBuilder::add_borrowed(std::string_view reading,
                                     std::string_view word, uint32_t score,
                                     EntryCategory category) {
  pending_.push_back(
      {reading, EntryView{word, score, MatchKind::Exact, category}});
}

// For a key that lives in a reused buffer while its word lies in lasting text: the key is copied,
// the word is not.
void ReadingMapBuilder::add_word_borrowed(std::string_view reading,
                                          std::string_view word, uint32_t score,
                                          EntryCategory category) {
  pending_.push_back({keep_reading(reading),
                      EntryView{word, score, MatchKind::Exact, category}});
}

// Consumes the builder, whose data moves into the returned map. Ids are positions in map.readings,
// and the entries of id i end up in map.entries from offsets[i] up to, but not including,
// offsets[i + 1].
ReadingMap ReadingMapBuilder::build() && {
  ReadingMap::Data& map = *data_;
  const size_t n = pending_.size();
  // 1. Number the readings in order of first appearance. Texts are mostly
  // sorted by reading, so a reading equal to the previous one, or above
  // every earlier one, needs no lookup; the other lookups are issued a few
  // entries ahead so their cache misses overlap.
  std::vector<uint32_t> id_of(n);
  map.ids.reserve(expected_readings_ != 0 ? std::min(expected_readings_, n)
                                          : n);
  constexpr size_t kAhead = 8;
  uint64_t hashes[kAhead];
  for (size_t k = 0; k < std::min(n, kAhead); ++k) {
    hashes[k] = hash_text(pending_[k].reading);
    map.ids.prefetch(hashes[k]);
  }
  uint32_t last = StringIdTable::kNotFound;
  uint32_t max = StringIdTable::kNotFound;
  for (size_t k = 0; k < n; ++k) {
    const std::string_view reading = pending_[k].reading;
    // The hashes form a ring: slot k % 8 holds the hash of entry k until it is read here, then
    // takes that of entry k + 8. At k = 3, slot 3 is read and refilled for entry 11. The refill
    // must stay ahead of the `continue` below, or a repeated reading would leave a stale hash for
    // a later entry.
    const uint64_t hash = hashes[k % kAhead];
    if (k + kAhead < n) {
      uint64_t ahead = hash_text(pending_[k + kAhead].reading);
      hashes[k % kAhead] = ahead;
      map.ids.prefetch(ahead);
    }
    if (last != StringIdTable::kNotFound && map.readings[last] == reading) {
      id_of[k] = last;
      continue;
    }
    // `max` is the id of the greatest reading so far. A reading strictly above it cannot have been
    // seen, so the table search is skipped; the first entry takes this path too.
    const bool above_all =
        max == StringIdTable::kNotFound || map.readings[max] < reading;
    uint32_t id = above_all ? StringIdTable::kNotFound
                            : map.ids.find(reading, hash, map.readings);
    if (id == StringIdTable::kNotFound) {
      id = static_cast<uint32_t>(map.readings.size());
      map.readings.push_back(reading);
      map.ids.insert_new(hash, id);
      if (above_all) {
        max = id;
      } else {
        map.readings_sorted = false;
      }
    } else {
      // Coming back to an earlier reading clears the flag as well, even if the list of distinct
      // readings still ascends, as with a, b, a.
      map.readings_sorted = false;
    }
    id_of[k] = last = id;
  }
  const size_t readings = map.readings.size();

  // 2. Group by reading with a counting sort, which keeps the order of
  // addition inside each group.
  map.offsets.assign(readings + 1, 0);
  // Counts go one slot to the right so that the running sum turns them into start positions. Ids
  // 0, 1, 0 give counts 0, 2, 1 and then offsets 0, 2, 3: id 0 owns entries 0 and 1, id 1 owns
  // entry 2.
  for (size_t k = 0; k < n; ++k) ++map.offsets[id_of[k] + 1];
  for (size_t i = 0; i < readings; ++i) {
    map.offsets[i + 1] += map.offsets[i];
  }
  map.entries.resize(n);
  {
    // A separate write position for each group leaves the offsets intact. The last offset is an
    // end, not a start, so it is left out.
    std::vector<uint32_t> next(map.offsets.begin(), map.offsets.end() - 1);
    for (size_t k = 0; k < n; ++k) {
      map.entries[next[id_of[k]]++] = pending_[k].entry;
    }
  }
  pending_.clear();
  pending_.shrink_to_fit();

  // 3. Best score first, file order among equal scores.
  auto by_score = [](const EntryView& a, const EntryView& b) {
    // The comparison must stay strict. With scores 5, 9, 9 both nines move ahead of the 5, but the
    // second stops behind the first, which keeps file order.
    return a.score > b.score;
  };
  for (size_t i = 0; i < readings; ++i) {
    EntryView* first = map.entries.data() + map.offsets[i];
    EntryView* last_entry = map.entries.data() + map.offsets[i + 1];
    if (last_entry - first < 2) continue;
    if (last_entry - first <= 16) {
      // Stable insertion sort; most lists are short.
      for (EntryView* it = first + 1; it != last_entry; ++it) {
        EntryView value = *it;
        EntryView* hole = it;
        while (hole != first && by_score(value, *(hole - 1))) {
          *hole = *(hole - 1);
          --hole;
        }
        *hole = value;
      }
    } else {
      std::stable_sort(first, last_entry, by_score);
    }
  }
  return ReadingMap(std::move(data_));
}

// ---------------------------------------------------------------------------
// Parsing

uint32_t parse_score(std::string_view field, uint32_t fallback) {
  // A field without a usable number does not drop the line; parse_one_text files such an entry
  // with score 100.
  const std::optional<uint64_t> value = ParseDecimal(field, UINT32_MAX);
  return value ? static_cast<uint32_t>(*value) : fallback;
}

namespace {

constexpr uint32_t kDefaultScore = 100;

bool needs_lowering(std::string_view text) { return has_ascii_upper(text); }

// The key of an already trimmed reading. Returns a view of `reading` when no
// fold changes it, else of `*scratch`.
std::string_view key_of(std::string_view reading, EntryCategory category,
                        std::string* scratch) {
  // Latin letters are lowered just for translations whose whole text is ASCII, so "TV" is filed as
  // "tv" there but keeps its capitals as a reading in another category.
  if (category == EntryCategory::Translation && is_all_ascii(reading)) {
    if (!needs_lowering(reading)) return reading;
    scratch->assign(reading);
    for (char& c : *scratch) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return *scratch;
  }
  if (!has_foldable_katakana(reading)) return reading;
  scratch->assign(reading);
  fold_katakana_to_hiragana_in_place(scratch);
  return *scratch;
}

// Files the key through the builder: a view into the text when unchanged
// (the text outlives the map), a copy when it was folded.
void add_entry(ReadingMapBuilder& builder, std::string_view key,
               bool key_is_scratch, std::string_view word, uint32_t score,
               EntryCategory category) {
  if (key_is_scratch) {
    builder.add_word_borrowed(key, word, score, category);
  } else {
    builder.add_borrowed(key, word, score, category);
  }
}

// The scratch strings are reused from line to line to save allocations. They must be three
// different strings, since the key, the reverse key and the reverse word of one line are in use
// together.
void parse_one_text(std::string_view text, EntryCategory default_category,
                    bool use_kind_column, ReadingMapBuilder& builder,
                    std::string* key_scratch, std::string* reverse_scratch,
                    std::string* word_scratch) {
  const bool translation = default_category == EntryCategory::Translation;
  size_t pos = 0;
  while (pos < text.size()) {
    const char* start = text.data() + pos;
    const void* lf = std::memchr(start, '\n', text.size() - pos);
    size_t end =
        lf ? static_cast<size_t>(static_cast<const char*>(lf) - text.data())
           : text.size();
    std::string_view line = text.substr(pos, end - pos);
    // May step one past the end when the last line has no line feed; the loop condition then ends
    // the scan.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty() || line.front() == '#') continue;

    // Up to four fields; anything after the fourth TAB is ignored.
    std::string_view fields[4];
    size_t field_count = 0;
    size_t from = 0;
    while (field_count < 4) {
      size_t tab = line.find('\t', from);
      if (tab == std::string_view::npos) {
        fields[field_count++] = line.substr(from);
        break;
      }
      fields[field_count++] = line.substr(from, tab - from);
      from = tab + 1;
    }
    // Short lines are dropped without any report. The data test notices them by comparing the
    // map's entry count with its own count of data lines.
    if (field_count < 3) continue;

    EntryCategory category = default_category;
    // A missing or unknown kind leaves the default category in place.
    if (use_kind_column && field_count >= 4) {
      if (fields[3] == "place") {
        category = EntryCategory::PlaceName;
      } else if (fields[3] == "station") {
        category = EntryCategory::StationName;
      }
    }
    const uint32_t score = parse_score(fields[2], kDefaultScore);
    const std::string_view reading = trim_white_space(fields[0]);
    const std::string_view word = trim_white_space(fields[1]);
    std::string_view key = key_of(reading, category, key_scratch);
    // The pointer comparison tells whether key_of folded the key. A folded key lies in the scratch
    // buffer, which the next line overwrites, so it has to be copied.
    add_entry(builder, key, key.data() == key_scratch->data(), word, score,
              category);

    if (!translation) continue;
    // The reverse pair: the word as the key, the reading (in katakana when
    // it is kana) as the word.
    std::string_view reverse_key = key_of(word, category, reverse_scratch);
    if (reverse_key.empty()) continue;
    std::string_view reverse_word = reading;
    bool reverse_word_is_scratch = false;
    if (!reading.empty()) {
      // Folding to hiragana first lets one test accept either kana script. The line てれび, TV, 900
      // files てれび with TV and also tv with テレビ, both at 900; a Latin reading stays as written.
      word_scratch->assign(reading);
      fold_katakana_to_hiragana_in_place(word_scratch);
      if (is_all_hiragana_or_long_vowel(*word_scratch)) {
        *word_scratch = fold_hiragana_to_katakana(*word_scratch);
        reverse_word = *word_scratch;
        reverse_word_is_scratch = true;
      }
    }
    // For てれび with テレビ the reverse pair would be the same key and word as the forward one, so it
    // is left out.
    if (reverse_word.empty() || reverse_word == word) continue;
    // add_entry copies at most the key, so a word built in the scratch buffer needs its own
    // lasting copy first.
    if (reverse_word_is_scratch) reverse_word = builder.keep(reverse_word);
    add_entry(builder, reverse_key,
              reverse_key.data() == reverse_scratch->data(), reverse_word,
              score, category);
  }
}

ReadingMap parse_texts(std::span<const std::string_view> texts,
                       EntryCategory default_category, bool use_kind_column,
                       bool copy_texts) {
  size_t bytes = 0;
  size_t lines = 0;
  for (std::string_view t : texts) {
    bytes += t.size();
    // The extra one counts a last line without a line feed. Comments and blank lines are counted
    // too, so the total is an upper bound.
    lines += static_cast<size_t>(std::count(t.begin(), t.end(), '\n')) + 1;
  }
  // Each line gives at most one entry (two for translations) and one
  // reading (two for translations).
  const bool translation = default_category == EntryCategory::Translation;
  const size_t entries = lines * (translation ? 2 : 1);
  ReadingMapBuilder builder(0, entries);
  std::string key_scratch, reverse_scratch, word_scratch;
  key_scratch.reserve(256);
  reverse_scratch.reserve(256);
  word_scratch.reserve(256);
  // Room for all texts at once lets the copies below share one chunk instead of giving up a tail
  // between them.
  if (copy_texts) builder.store().reserve(bytes);
  for (std::string_view text : texts) {
    std::string_view owned = copy_texts ? builder.keep(text) : text;
    parse_one_text(owned, default_category, use_kind_column, builder,
                   &key_scratch, &reverse_scratch, &word_scratch);
  }
  return std::move(builder).build();
}

}  // namespace

// Applies the parser's own trimming and folding, so a query matches the filed keys. The category
// matters: the same Latin text can give a different key for translations. The result is a copy
// because the scratch string ends with the call.
std::string dictionary_key(std::string_view reading, EntryCategory category) {
  std::string scratch;
  return std::string(key_of(trim_white_space(reading), category, &scratch));
}

// The map holds its own copy of the texts, so the caller may release them after the call.
ReadingMap parse_dictionary_text(std::span<const std::string_view> texts,
                                 EntryCategory default_category,
                                 bool use_kind_column) {
  return parse_texts(texts, default_category, use_kind_column, true);
}

ReadingMap parse_dictionary_text(std::initializer_list<std::string_view> texts,
                                 EntryCategory default_category,
                                 bool use_kind_column) {
  return parse_texts(
      std::span<const std::string_view>(texts.begin(), texts.size()),
      default_category, use_kind_column, true);
}

// Nothing but folded keys and rebuilt reverse words is copied. The texts must stay unchanged in
// memory for as long as the map is used.
ReadingMap parse_static_dictionary_text(std::span<const std::string_view> texts,
                                        EntryCategory default_category,
                                        bool use_kind_column) {
  return parse_texts(texts, default_category, use_kind_column, false);
}

}  // namespace TavioIME
