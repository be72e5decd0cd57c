#include "service/dictionary/string_table.h"

namespace TavioIME {

namespace {

// The slot index comes from the low bits, the stored check value from the
// high bits, so a full hash is never needed again when the table grows.
inline uint32_t check_of(uint64_t h) { return static_cast<uint32_t>(h >> 32); }

}  // namespace

void StringIdTable::rehash(size_t capacity) {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(capacity, Slot{});
  size_t mask = capacity - 1;
  // The low bits are lost with the full hash; re-derive them from the stored
  // check value, which is itself a mix of the whole hash.
  for (const Slot& s : old) {
    if (s.id_plus_one == 0) continue;
    size_t i = hash_integer(s.hash) & mask;
    while (slots_[i].id_plus_one != 0) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void StringIdTable::reserve(size_t count) {
  size_t capacity = 16;
  while (capacity < count * 2) capacity <<= 1;
  if (capacity > slots_.size()) rehash(capacity);
}

uint32_t StringIdTable::find(std::string_view key,
                             std::span<const std::string_view> keys) const {
  if (slots_.empty()) return kNotFound;
  uint32_t check = check_of(hash_text(key));
  size_t mask = slots_.size() - 1;
  for (size_t i = hash_integer(check) & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.id_plus_one == 0) return kNotFound;
    if (s.hash == check && keys[s.id_plus_one - 1] == key) {
      return s.id_plus_one - 1;
    }
  }
}

void StringIdTable::insert_new(std::string_view key, uint32_t id) {
  if ((count_ + 1) * 2 > slots_.size()) {
    rehash(slots_.empty() ? 16 : slots_.size() * 2);
  }
  uint32_t check = check_of(hash_text(key));
  size_t mask = slots_.size() - 1;
  size_t i = hash_integer(check) & mask;
  while (slots_[i].id_plus_one != 0) i = (i + 1) & mask;
  slots_[i] = Slot{check, id + 1};
  ++count_;
}

}  // namespace TavioIME
