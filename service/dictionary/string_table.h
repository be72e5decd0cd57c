#ifndef TAVIOIME_SERVICE_DICTIONARY_STRING_TABLE_H_
#define TAVIOIME_SERVICE_DICTIONARY_STRING_TABLE_H_

// Small open-addressing hash tables used by the dictionary's maps and
// indexes. They hold no strings themselves: StringIdTable maps a text to an
// id (its position in an array of texts the caller keeps), PostingMap maps an
// integer key to a run of a single flat position array. Both are read-only
// after construction and safe to read from many threads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace TavioIME {

[[nodiscard]] inline uint64_t hash_text(std::string_view text) {
  // FNV-1a, then a final mix so that the low bits used for the slot index
  // depend on every byte.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 32;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

[[nodiscard]] inline uint64_t hash_integer(uint64_t key) {
  key ^= key >> 31;
  key *= 0x9E3779B97F4A7C15ull;
  return key ^ (key >> 32);
}

class StringIdTable {
 public:
  static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

  // Makes room for `count` keys without rehashing.
  void reserve(size_t count);

  [[nodiscard]] size_t size() const { return count_; }

  // The id of `key`, or kNotFound. `keys[id]` is the text of id.
  [[nodiscard]] uint32_t find(std::string_view key,
                              std::span<const std::string_view> keys) const;

  // Files `key` (which must be absent) under `id`; the caller stores the
  // key at keys[id] before the next find.
  void insert_new(std::string_view key, uint32_t id);

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t id_plus_one = 0;  // 0: empty
  };
  void rehash(size_t capacity);

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Integer key -> list of positions (uint32_t), all lists in one array.
template <typename Key>
class PostingMap {
 public:
  [[nodiscard]] std::span<const uint32_t> find(Key key) const {
    if (slots_.empty()) return {};
    size_t mask = slots_.size() - 1;
    for (size_t i = hash_integer(static_cast<uint64_t>(key)) & mask;;
         i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.length == 0) return {};
      if (slot.key == key) return {positions_.data() + slot.offset, slot.length};
    }
  }
  [[nodiscard]] size_t size() const { return keys_; }
  [[nodiscard]] size_t position_count() const { return positions_.size(); }

  // Collects (key, position) pairs in the order they should be listed, then
  // builds the map keeping the first `cap` positions of every key. The
  // caller is responsible for not adding one position twice under one key.
  class Builder {
   public:
    void reserve(size_t pairs) { pairs_.reserve(pairs); }
    void add(Key key, uint32_t position) { pairs_.push_back({key, position}); }
    [[nodiscard]] PostingMap build(uint32_t cap) &&;

   private:
    struct Pair {
      Key key;
      uint32_t position;
    };
    std::vector<Pair> pairs_;
  };

 private:
  struct Slot {
    Key key{};
    uint32_t offset = 0;
    uint32_t length = 0;  // 0: empty slot
  };
  std::vector<Slot> slots_;
  std::vector<uint32_t> positions_;
  size_t keys_ = 0;
};

template <typename Key>
PostingMap<Key> PostingMap<Key>::Builder::build(uint32_t cap) && {
  auto place = [](const std::vector<Slot>& table, Key key) -> size_t {
    size_t mask = table.size() - 1;
    size_t i = hash_integer(static_cast<uint64_t>(key)) & mask;
    while (table[i].length != 0 && table[i].key != key) i = (i + 1) & mask;
    return i;
  };
  // Count pass: every key's slot and how many positions it keeps. The number
  // of distinct keys is unknown up front; the table grows at half load.
  std::vector<Slot> slots(16);
  size_t keys = 0;
  for (const Pair& pair : pairs_) {
    size_t i = place(slots, pair.key);
    if (slots[i].length == 0) {
      if ((keys + 1) * 2 > slots.size()) {
        std::vector<Slot> bigger(slots.size() * 2);
        for (const Slot& s : slots) {
          if (s.length != 0) bigger[place(bigger, s.key)] = s;
        }
        slots.swap(bigger);
        i = place(slots, pair.key);
      }
      slots[i].key = pair.key;
      ++keys;
    }
    if (slots[i].length < cap) ++slots[i].length;
  }
  PostingMap map;
  uint32_t total = 0;
  for (Slot& s : slots) {
    s.offset = total;
    total += s.length;
  }
  // Fill pass in pair order, which is list order.
  map.positions_.resize(total);
  std::vector<uint32_t> filled(slots.size(), 0);
  for (const Pair& pair : pairs_) {
    size_t i = place(slots, pair.key);
    if (filled[i] < slots[i].length) {
      map.positions_[slots[i].offset + filled[i]++] = pair.position;
    }
  }
  map.slots_ = std::move(slots);
  map.keys_ = keys;
  pairs_.clear();
  pairs_.shrink_to_fit();
  return map;
}

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_STRING_TABLE_H_
