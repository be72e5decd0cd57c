/*
 * Keeps the open-addressing table at a power-of-two size and at most three quarters full, so that
 * linear probing always meets an empty slot and stops.
 */
#include "service/dictionary/string_table.h"

namespace TavioIME {

void StringIdTable::rehash(size_t capacity) {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(capacity, Slot{});
  size_t mask = capacity - 1;
  for (const Slot& s : old) {
    if (s.id == kNotFound) continue;
    size_t i = slot_of(s.check, mask);
    while (slots_[i].id != kNotFound) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void StringIdTable::reserve(size_t count) {
  size_t capacity = 16;
  while (capacity * 3 < count * 4) capacity <<= 1;
  // Only grows: a smaller count leaves the slots alone.
  if (capacity > slots_.size()) rehash(capacity);
}

void StringIdTable::prefetch(uint64_t hash) const {
#if defined(__GNUC__)
  if (!slots_.empty()) {
    __builtin_prefetch(&slots_[slot_of(check_of(hash), slots_.size() - 1)]);
  }
#else
  (void)hash;
#endif
}

void StringIdTable::insert_new(uint64_t hash, uint32_t id) {
  // With 16 slots the twelfth key still fits (48 > 48 is false); the thirteenth doubles the table
  // to 32 first.
  if ((count_ + 1) * 4 > slots_.size() * 3) {
    rehash(slots_.empty() ? 16 : slots_.size() * 2);
  }
  const uint32_t check = check_of(hash);
  const size_t mask = slots_.size() - 1;
  size_t i = slot_of(check, mask);
  while (slots_[i].id != kNotFound) i = (i + 1) & mask;
  slots_[i] = Slot{check, id};
  ++count_;
}

}  // namespace TavioIME
