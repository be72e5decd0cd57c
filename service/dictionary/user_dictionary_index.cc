#include "service/dictionary/user_dictionary_index.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "service/dictionary/index_search.h"
#include "service/dictionary/merged_index.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// Score descending, then word bytes ascending: the order of a record's
// entries.
bool better(const EntryView& a, const EntryView& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.word < b.word;
}

EntryView user_entry(std::string_view word, uint32_t score) {
  return EntryView{word, score, MatchKind::Exact, EntryCategory::UserWord};
}

// Where a record or word stands in a posting list: best score descending,
// then text bytes ascending. Texts are unique within one list's kind.
struct Rank {
  uint32_t score;
  std::string_view text;
};

// Moves `id` up its posting list from where rank `from` put it (when it was
// listed at all) to where rank `to` puts it, or lets it in, keeping at most
// kMaxPostings. `rank_of(e)` gives the rank of every other listed id as it
// stands; `to` ranks no lower than `from`.
template <typename RankOf>
void move_up(std::vector<uint32_t>* list, uint32_t id, const Rank* from,
             const Rank& to, RankOf rank_of) {
  auto ranks_before = [&rank_of](uint32_t e, const Rank& r) {
    const Rank er = rank_of(e);
    if (er.score != r.score) return er.score > r.score;
    return er.text < r.text;
  };
  auto listed = list->end();
  if (from != nullptr) {
    auto it = std::lower_bound(list->begin(), list->end(), *from, ranks_before);
    if (it != list->end() && *it == id) listed = it;
  }
  auto place = std::lower_bound(list->begin(), listed, to, ranks_before);
  if (listed != list->end()) {
    std::rotate(place, listed, listed + 1);
    return;
  }
  if (place - list->begin() >= static_cast<std::ptrdiff_t>(kMaxPostings)) {
    return;
  }
  list->insert(place, id);
  if (list->size() > kMaxPostings) list->pop_back();
}

// Calls on_first(c) for the first character of `text`, on_char(c) for each
// distinct character and on_pair(key) for each distinct pair of
// consecutive characters.
template <typename OnFirst, typename OnChar, typename OnPair>
void for_each_key(std::string_view text, OnFirst on_first, OnChar on_char,
                  OnPair on_pair) {
  // Readings and words are short (at most 256 characters as recorded):
  // a linear look back is cheaper than a set.
  char32_t chars[64];
  uint64_t pairs[64];
  std::vector<char32_t> more_chars;
  std::vector<uint64_t> more_pairs;
  size_t char_count = 0, pair_count = 0;
  auto seen_char = [&](char32_t c) {
    if (std::find(chars, chars + char_count, c) != chars + char_count ||
        std::find(more_chars.begin(), more_chars.end(), c) !=
            more_chars.end()) {
      return true;
    }
    if (char_count < 64) {
      chars[char_count++] = c;
    } else {
      more_chars.push_back(c);
    }
    return false;
  };
  auto seen_pair = [&](uint64_t key) {
    if (std::find(pairs, pairs + pair_count, key) != pairs + pair_count ||
        std::find(more_pairs.begin(), more_pairs.end(), key) !=
            more_pairs.end()) {
      return true;
    }
    if (pair_count < 64) {
      pairs[pair_count++] = key;
    } else {
      more_pairs.push_back(key);
    }
    return false;
  };
  char32_t previous = 0;
  for (size_t pos = 0; pos < text.size();) {
    const bool has_previous = pos > 0;
    const char32_t c = next_char(text, &pos);
    if (!has_previous) on_first(c);
    if (!seen_char(c)) on_char(c);
    if (has_previous) {
      const uint64_t key = bigram_key(previous, c);
      if (!seen_pair(key)) on_pair(key);
    }
    previous = c;
  }
}

// The first 16 bytes of a text as two big-endian numbers, zero-padded: most
// comparisons while sorting a whole dictionary then stay in the sort array.
struct SortKey {
  uint32_t score;
  uint32_t id;
  uint64_t high;
  uint64_t low;
};

SortKey sort_key(uint32_t score, uint32_t id, std::string_view text) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), 16));
  SortKey k{score, id, 0, 0};
  for (int i = 0; i < 8; ++i) k.high = (k.high << 8) | bytes[i];
  for (int i = 8; i < 16; ++i) k.low = (k.low << 8) | bytes[i];
  return k;
}

// Ids in rank order (score descending, then text ascending).
template <typename TextOf>
std::vector<uint32_t> ranked(std::vector<SortKey> keys, TextOf text_of) {
  std::sort(keys.begin(), keys.end(),
            [&text_of](const SortKey& a, const SortKey& b) {
              if (a.score != b.score) return a.score > b.score;
              if (a.high != b.high) return a.high < b.high;
              if (a.low != b.low) return a.low < b.low;
              return text_of(a.id) < text_of(b.id);
            });
  std::vector<uint32_t> ids(keys.size());
  for (size_t k = 0; k < keys.size(); ++k) ids[k] = keys[k].id;
  return ids;
}

inline void prefetch(const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
#else
  (void)address;
#endif
}
constexpr size_t kAhead = 8;

void append_capped(std::vector<uint32_t>* list, uint32_t id) {
  if (list->size() < kMaxPostings) list->push_back(id);
}

}  // namespace

std::string_view UserTextArena::add(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > kBlockBytes - used_) {
    // A text longer than a block (damage, never a recorded text) gets a
    // block of its own.
    const size_t size = std::max(text.size(), kBlockBytes);
    blocks_.push_back(std::make_unique<char[]>(size));
    used_ = 0;
    if (size > kBlockBytes) {
      std::memcpy(blocks_.back().get(), text.data(), text.size());
      used_ = kBlockBytes;  // the next text starts a new block
      return {blocks_.back().get(), text.size()};
    }
  }
  char* at = blocks_.back().get() + used_;
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

UserIndex::UserIndex(UserCounts counts) : counts_(std::move(counts)) {
  size_t pairs = 0;
  for (const auto& [reading, words] : counts_) pairs += words.size();
  records_.reserve(counts_.size());
  record_ids_.reserve(counts_.size());
  words_.reserve(pairs);
  word_ids_.reserve(pairs);
  built_entries_.reserve(pairs);
  for (const auto& [reading, words] : counts_) {
    Record record;
    record.built_begin = static_cast<uint32_t>(built_entries_.size());
    for (const auto& [word, count] : words) {
      if (word.empty()) continue;
      const uint32_t score = user_word_score(count);
      const uint64_t hash = hash_text(word);
      uint32_t id = find_word(word, hash);
      if (id == StringIdTable::kNotFound) {
        id = static_cast<uint32_t>(words_.size());
        word_ids_.insert_new(hash, id);
        words_.push_back(Word{texts_.add(word), score});
      } else if (words_[id].score < score) {
        words_[id].score = score;
      }
      built_entries_.push_back(user_entry(words_[id].text, score));
    }
    record.built_count =
        static_cast<uint32_t>(built_entries_.size()) - record.built_begin;
    if (record.built_count == 0) continue;
    record.reading = texts_.add(reading);
    const auto begin = built_entries_.begin() + record.built_begin;
    std::sort(begin, built_entries_.end(), better);
    record.listed_score = begin->score;
    record_ids_.insert_new(hash_text(record.reading),
                           static_cast<uint32_t>(records_.size()));
    records_.push_back(std::move(record));
  }

  // Lists are filled in rank order, so the first kMaxPostings of a key are
  // the ones it keeps.
  std::vector<SortKey> keys;
  keys.reserve(records_.size());
  for (uint32_t i = 0; i < records_.size(); ++i) {
    keys.push_back(sort_key(records_[i].listed_score, i, records_[i].reading));
  }
  const std::vector<uint32_t> record_order = ranked(
      std::move(keys), [this](uint32_t i) { return records_[i].reading; });
  for (size_t k = 0; k < record_order.size(); ++k) {
    // Records are visited in rank order, which is random in memory.
    if (k + 2 * kAhead < record_order.size()) {
      prefetch(&records_[record_order[k + 2 * kAhead]]);
    }
    if (k + kAhead < record_order.size()) {
      prefetch(records_[record_order[k + kAhead]].reading.data());
    }
    const uint32_t id = record_order[k];
    for_each_key(
        records_[id].reading,
        [&](char32_t c) { append_capped(&by_first_char_.list(c), id); },
        [&](char32_t c) { append_capped(&by_char_.list(c), id); },
        [&](uint64_t key) { append_capped(&by_bigram_.list(key), id); });
  }
  keys.clear();
  keys.reserve(words_.size());
  for (uint32_t j = 0; j < words_.size(); ++j) {
    keys.push_back(sort_key(words_[j].score, j, words_[j].text));
  }
  const std::vector<uint32_t> word_order =
      ranked(std::move(keys), [this](uint32_t j) { return words_[j].text; });
  for (size_t k = 0; k < word_order.size(); ++k) {
    if (k + kAhead < word_order.size()) {
      prefetch(words_[word_order[k + kAhead]].text.data());
    }
    const uint32_t id = word_order[k];
    for_each_key(
        words_[id].text, [](char32_t) {},
        [&](char32_t c) { append_capped(&words_by_char_.list(c), id); },
        [](uint64_t) {});
  }
}

void UserIndex::add_uses(std::string_view reading, std::string_view word,
                         uint32_t uses) {
  if (uses == 0) return;
  auto by_reading = counts_.find(reading);
  if (by_reading == counts_.end()) {
    by_reading = counts_.try_emplace(std::string(reading)).first;
  }
  UserWordCounts& words = by_reading->second;
  auto by_word = words.find(word);
  const bool new_pair = by_word == words.end();
  if (new_pair) by_word = words.try_emplace(std::string(word), 0).first;
  const uint32_t old_count = by_word->second;
  by_word->second = add_saturating(old_count, uses);
  // An empty word has no entry (as in a built index); a count past the
  // score's saturation changes no entry either.
  if (word.empty()) return;
  const uint32_t score = user_word_score(by_word->second);
  if (!new_pair && score == user_word_score(old_count)) return;
  update_record(reading, update_word(word, score), score);
}

void UserIndex::update_record(std::string_view reading, std::string_view word,
                              uint32_t score) {
  const uint64_t hash = hash_text(reading);
  uint32_t id = find_record(reading, hash);
  const bool listed = id != StringIdTable::kNotFound;
  if (!listed) {
    id = static_cast<uint32_t>(records_.size());
    records_.push_back(Record{texts_.add(reading), {}, score});
    record_ids_.insert_new(hash, id);
  }
  reading = records_[id].reading;
  Record& record = records_[id];
  std::vector<EntryView>& entries = record.own;
  if (entries.empty()) {
    // The first change to a record built at once: from now on it keeps
    // its entries itself.
    const std::span<const EntryView> built = entries_of(record);
    entries.assign(built.begin(), built.end());
  }
  const EntryView entry = user_entry(word, score);
  auto at = std::find_if(entries.begin(), entries.end(),
                         [word](const EntryView& e) { return e.word == word; });
  // The score only rose, so the entry can only move towards the front.
  auto place = std::lower_bound(entries.begin(), at, entry, better);
  if (at == entries.end()) {
    entries.insert(place, entry);
  } else {
    *at = entry;
    std::rotate(place, at, at + 1);
  }
  const uint32_t best = entries.front().score;
  if (listed && best == record.listed_score) return;

  const Rank from{record.listed_score, reading};
  const Rank to{best, reading};
  const Rank* was = listed ? &from : nullptr;
  auto rank_of = [this](uint32_t e) {
    return Rank{records_[e].listed_score, records_[e].reading};
  };
  for_each_key(
      reading,
      [&](char32_t c) {
        move_up(&by_first_char_.list(c), id, was, to, rank_of);
      },
      [&](char32_t c) { move_up(&by_char_.list(c), id, was, to, rank_of); },
      [&](uint64_t key) {
        move_up(&by_bigram_.list(key), id, was, to, rank_of);
      });
  record.listed_score = best;
}

std::string_view UserIndex::update_word(std::string_view word, uint32_t score) {
  const uint64_t hash = hash_text(word);
  uint32_t id = find_word(word, hash);
  const bool listed = id != StringIdTable::kNotFound;
  if (!listed) {
    id = static_cast<uint32_t>(words_.size());
    words_.push_back(Word{texts_.add(word), score});
    word_ids_.insert_new(hash, id);
  } else if (words_[id].score >= score) {
    return words_[id].text;
  }
  const Rank from{words_[id].score, words_[id].text};
  const Rank to{score, words_[id].text};
  const Rank* was = listed ? &from : nullptr;
  auto rank_of = [this](uint32_t e) {
    return Rank{words_[e].score, words_[e].text};
  };
  for_each_key(
      words_[id].text, [](char32_t) {},
      [&](char32_t c) {
        move_up(&words_by_char_.list(c), id, was, to, rank_of);
      },
      [](uint64_t) {});
  words_[id].score = score;
  return words_[id].text;
}

uint32_t UserIndex::find_record(std::string_view reading, uint64_t hash) const {
  return StringIdTable::find_in(record_ids_.slots(), hash, [&](uint32_t id) {
    return records_[id].reading == reading;
  });
}

uint32_t UserIndex::find_word(std::string_view word, uint64_t hash) const {
  return StringIdTable::find_in(word_ids_.slots(), hash, [&](uint32_t id) {
    return words_[id].text == word;
  });
}

uint32_t UserIndex::count(std::string_view reading,
                          std::string_view word) const {
  auto by_reading = counts_.find(reading);
  if (by_reading == counts_.end()) return 0;
  auto by_word = by_reading->second.find(word);
  return by_word == by_reading->second.end() ? 0 : by_word->second;
}

std::span<const EntryView> UserIndex::entries(std::string_view reading) const {
  const uint32_t id = find_record(reading, hash_text(reading));
  if (id == StringIdTable::kNotFound) return {};
  return entries_of(records_[id]);
}

std::vector<DictionaryEntry> UserIndex::search(std::string_view query,
                                               bool reading_only) const {
  return index_search::search(view(), query, reading_only);
}

}  // namespace TavioIME
