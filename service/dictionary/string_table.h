#ifndef TAVIOIME_SERVICE_DICTIONARY_STRING_TABLE_H_
#define TAVIOIME_SERVICE_DICTIONARY_STRING_TABLE_H_

// Flat tables used by the dictionary's maps and indexes. StringIdTable is an
// open-addressing hash from a text (viewed, not owned) to an id; PostingMap
// maps an integer key to a run of one flat position array. Both are
// read-only after construction and safe to read from many threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace TavioIME {

// Folds a 64 x 64-bit product: the multiply-and-fold mix of the fast
// non-cryptographic hashes.
[[nodiscard]] inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Hash of a text for the in-memory tables, eight bytes a step (only ever
// compared within one process, so the byte order of the loads is free).
[[nodiscard]] inline uint64_t hash_text(std::string_view text) {
  constexpr uint64_t kSeed = 0x243F6A8885A308D3ull;
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  const char* p = text.data();
  size_t n = text.size();
  uint64_t h = kSeed ^ (static_cast<uint64_t>(n) * kMix);
  while (n >= 8) {
    uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    h = fold_multiply(h ^ chunk, kMix);
    p += 8;
    n -= 8;
  }
  if (n > 0) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, p, n);
    h = fold_multiply(h ^ chunk, kMix);
  }
  return fold_multiply(h, kSeed);
}

[[nodiscard]] inline uint64_t hash_integer(uint64_t key) {
  key ^= key >> 31;
  key *= 0x9E3779B97F4A7C15ull;
  return key ^ (key >> 32);
}

// Flat forms of texts and entries, for tables that must not hold pointers
// (the prebuilt dictionary image): a text is `size` bytes at `offset` in a
// text arena that the owner of the table names.
struct FlatText {
  uint32_t offset = 0;
  uint32_t size = 0;
};
// An entry may carry the word lattice's connection classes and cost of its
// word under its reading (the image stores them for the sources that the
// lattice reads, so that a conversion need not search the model for each
// word): the low 14 bits of `class_pair` index a table of (left, right)
// class pairs that the table's owner names; its high 2 bits above the 16 of
// `class_cost` make the cost, an 18-bit two's-complement number. Two
// values of `class_pair` are not indexes: none stored (ask the model), and
// the model does not list the word.
inline constexpr uint16_t kNoClassPair = 0xFFFF;
inline constexpr uint16_t kUnmodelledClassPair = 0xFFFE;
// Pair indexes stay below this (0x3FFE and 0x3FFF are the two values'
// low bits).
inline constexpr uint32_t kMaxClassPairs = 0x3FFE;
inline constexpr int32_t kMinClassCost = -(1 << 17);
inline constexpr int32_t kMaxClassCost = (1 << 17) - 1;
struct FlatEntry {
  uint32_t word_offset = 0;
  uint32_t score = 0;
  uint16_t word_size = 0;
  // MatchKind in the low four bits, EntryCategory in the high four.
  uint8_t kind_and_category = 0;
  uint8_t extra = 0;  // free for the table's owner (the catalogue's class)
  uint16_t class_pair = kNoClassPair;
  int16_t class_cost = 0;

  [[nodiscard]] static constexpr uint8_t pack_kind(uint8_t match_kind,
                                                   uint8_t category) {
    return static_cast<uint8_t>((match_kind & 0x0F) | (category << 4));
  }
  [[nodiscard]] uint8_t match_kind() const { return kind_and_category & 0x0F; }
  [[nodiscard]] uint8_t category() const { return kind_and_category >> 4; }

  // Stores pair index `pair` and `cost`; false (nothing stored) when either
  // is out of range.
  bool set_classes(uint32_t pair, int32_t cost) {
    if (pair >= kMaxClassPairs || cost < kMinClassCost || cost > kMaxClassCost)
      return false;
    const uint32_t bits = static_cast<uint32_t>(cost) & 0x3FFFF;
    class_pair = static_cast<uint16_t>(pair | ((bits >> 16) << 14));
    class_cost = static_cast<int16_t>(static_cast<uint16_t>(bits & 0xFFFF));
    return true;
  }
  // The stored pair index and cost (when class_pair is neither of the two
  // values that are not indexes).
  [[nodiscard]] uint32_t class_pair_index() const {
    return class_pair & 0x3FFF;
  }
  [[nodiscard]] int32_t class_cost_value() const {
    const uint32_t bits = (static_cast<uint32_t>(class_pair >> 14) << 16) |
                          static_cast<uint16_t>(class_cost);
    return (bits & 0x20000) != 0 ? static_cast<int32_t>(bits) - 0x40000
                                 : static_cast<int32_t>(bits);
  }
};
static_assert(sizeof(FlatText) == 8 && sizeof(FlatEntry) == 16);

// The table of class pairs that entries' `class_pair` indexes: left class
// in the low 16 bits, right class in the high 16; and the identity of the
// lattice model they were taken from (LatticeModel::identity), so that a
// lattice over another model does not use them.
struct FlatClassPairs {
  std::span<const uint32_t> pairs;
  uint64_t model_identity = 0;
};

class StringIdTable {
 public:
  static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

  // Eight bytes a slot keeps the table small enough to stay in cache; the
  // check value means a probe reads the key text only when it very likely
  // matches. The layout is part of the prebuilt dictionary image.
  struct Slot {
    uint32_t check = 0;
    uint32_t id = kNotFound;  // kNotFound: empty slot
  };
  static_assert(sizeof(Slot) == 8);

  // Makes room for `count` keys without rehashing.
  void reserve(size_t count);

  [[nodiscard]] size_t size() const { return count_; }

  // The id of `key`, or kNotFound. `keys[id]` is the text of id.
  [[nodiscard]] uint32_t find(std::string_view key,
                              std::span<const std::string_view> keys) const {
    return find(key, hash_text(key), keys);
  }
  // As find, with `hash` = hash_text(key).
  [[nodiscard]] uint32_t find(std::string_view key, uint64_t hash,
                              std::span<const std::string_view> keys) const {
    return find_in(slots_, hash, [&](uint32_t id) { return keys[id] == key; });
  }

  // The id in `slots` (a table's slots() or a copy of them) whose key
  // `matches(id)`, probing from `hash` = hash_text(key); kNotFound if none.
  template <typename Matches>
  [[nodiscard]] static uint32_t find_in(std::span<const Slot> slots,
                                        uint64_t hash, Matches matches) {
    if (slots.empty()) return kNotFound;
    const uint32_t check = check_of(hash);
    const size_t mask = slots.size() - 1;
    for (size_t i = slot_of(check, mask);; i = (i + 1) & mask) {
      const Slot& s = slots[i];
      if (s.id == kNotFound) return kNotFound;
      if (s.check == check && matches(s.id)) return s.id;
    }
  }

  // The compact form of the slots for tables that are only read (the
  // prebuilt image): four bytes a slot instead of eight, so that the table
  // of a large map takes half the pages. A compact slot holds id + 1 in its
  // low `id_bits` bits (0: empty) and the high bits of the check value above
  // them; probing visits the same slots in the same order.
  [[nodiscard]] static uint32_t compact_slot(const Slot& slot,
                                             unsigned id_bits) {
    if (slot.id == kNotFound) return 0;
    const uint32_t id_mask = (uint32_t{1} << id_bits) - 1;
    return (slot.check & ~id_mask) | (slot.id + 1);
  }
  // Bits that compact slots of a table of `count` ids need for the id.
  [[nodiscard]] static unsigned compact_id_bits(size_t count) {
    unsigned bits = 1;
    while (bits < 31 && (size_t{1} << bits) <= count) ++bits;
    return bits;
  }
  // find_in over compact slots.
  template <typename Matches>
  [[nodiscard]] static uint32_t find_in_compact(std::span<const uint32_t> slots,
                                                unsigned id_bits, uint64_t hash,
                                                Matches matches) {
    if (slots.empty() || id_bits == 0 || id_bits > 31) return kNotFound;
    const uint32_t check = check_of(hash);
    const uint32_t id_mask = (uint32_t{1} << id_bits) - 1;
    const size_t mask = slots.size() - 1;
    for (size_t i = slot_of(check, mask);; i = (i + 1) & mask) {
      const uint32_t s = slots[i];
      if (s == 0) return kNotFound;
      if (((s ^ check) & ~id_mask) == 0 && matches((s & id_mask) - 1)) {
        return (s & id_mask) - 1;
      }
    }
  }

  // Files a key (which must be absent) with `hash` = hash_text(key) under
  // `id`; the caller stores the key at keys[id] before the next find.
  void insert_new(uint64_t hash, uint32_t id);

  // Asks the processor to fetch the slot where `hash` starts probing.
  void prefetch(uint64_t hash) const;

  // The slots (a power of two of them, or none), for copying the table.
  [[nodiscard]] std::span<const Slot> slots() const { return slots_; }

 private:
  // The slot index comes from the low bits of the hash and the stored check
  // value from the high bits, so that equal check values rarely share a slot
  // run and a growing table can re-derive slots from the check alone.
  static uint32_t check_of(uint64_t h) {
    return static_cast<uint32_t>(h >> 32);
  }
  static size_t slot_of(uint32_t check, size_t mask) {
    return hash_integer(check) & mask;
  }
  void rehash(size_t capacity);

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Integer key -> list of positions (uint32_t), all lists in one array and
// the keys in one sorted array: a lookup is a binary search, and building
// needs no hashing at all (a stable radix sort of the collected pairs). A
// map either owns its arrays (shared by its copies) or views arrays that
// outlive it (the prebuilt dictionary image).
template <typename Key>
class PostingMap {
 public:
  PostingMap() = default;
  // A map over `keys` (ascending), `offsets` (keys.size() + 1 ascending
  // offsets into `positions`, or none when there are no keys) and
  // `positions`; the arrays must outlive the map and its copies.
  static PostingMap view(std::span<const Key> keys,
                         std::span<const uint32_t> offsets,
                         std::span<const uint32_t> positions) {
    PostingMap map;
    map.keys_ = keys;
    map.offsets_ = offsets;
    map.positions_ = positions;
    return map;
  }

  [[nodiscard]] std::span<const uint32_t> find(Key key) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || *it != key) return {};
    size_t k = static_cast<size_t>(it - keys_.begin());
    return positions_.subspan(offsets_[k], offsets_[k + 1] - offsets_[k]);
  }
  [[nodiscard]] size_t size() const { return keys_.size(); }
  [[nodiscard]] size_t position_count() const { return positions_.size(); }

  // The arrays, as view() takes them.
  [[nodiscard]] std::span<const Key> keys() const { return keys_; }
  [[nodiscard]] std::span<const uint32_t> offsets() const { return offsets_; }
  [[nodiscard]] std::span<const uint32_t> positions() const {
    return positions_;
  }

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
  struct Storage {
    std::vector<Key> keys;
    std::vector<uint32_t> offsets;  // keys.size() + 1 entries
    std::vector<uint32_t> positions;
  };
  std::shared_ptr<const Storage> storage_;  // null for a view
  std::span<const Key> keys_;
  std::span<const uint32_t> offsets_;
  std::span<const uint32_t> positions_;
};

template <typename Key>
PostingMap<Key> PostingMap<Key>::Builder::build(uint32_t cap) && {
  // Stable LSD radix sort by key, 11 bits a pass; a pass in which every key
  // has the same digit is skipped (kana and kanji share their high bits).
  constexpr int kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  std::vector<Pair> other(pairs_.size());
  Key all_bits = 0;
  for (const Pair& p : pairs_) all_bits |= p.key;
  std::vector<uint32_t> counts(kBuckets);
  for (int shift = 0;
       shift < static_cast<int>(sizeof(Key) * 8) && (all_bits >> shift) != 0;
       shift += kBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const Pair& p : pairs_) ++counts[(p.key >> shift) & (kBuckets - 1)];
    if (!pairs_.empty() &&
        counts[(pairs_[0].key >> shift) & (kBuckets - 1)] == pairs_.size()) {
      continue;
    }
    uint32_t sum = 0;
    for (uint32_t& c : counts) {
      uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (const Pair& p : pairs_) {
      other[counts[(p.key >> shift) & (kBuckets - 1)]++] = p;
    }
    pairs_.swap(other);
  }
  other.clear();
  other.shrink_to_fit();

  auto storage = std::make_shared<Storage>();
  storage->positions.reserve(pairs_.size());
  size_t i = 0;
  while (i < pairs_.size()) {
    const Key key = pairs_[i].key;
    storage->keys.push_back(key);
    storage->offsets.push_back(
        static_cast<uint32_t>(storage->positions.size()));
    size_t taken = 0;
    for (; i < pairs_.size() && pairs_[i].key == key; ++i) {
      if (taken < cap) {
        storage->positions.push_back(pairs_[i].position);
        ++taken;
      }
    }
  }
  storage->offsets.push_back(static_cast<uint32_t>(storage->positions.size()));
  storage->positions.shrink_to_fit();
  pairs_.clear();
  pairs_.shrink_to_fit();
  PostingMap map;
  map.keys_ = storage->keys;
  map.offsets_ = storage->offsets;
  map.positions_ = storage->positions;
  map.storage_ = std::move(storage);
  return map;
}

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_STRING_TABLE_H_
