#include "service/dictionary/string_table.h"

namespace TavioIME {

namespace {

// The slot index comes from the low bits of the hash and the stored check
// value from the high bits, so that equal check values rarely share a slot
// run and a growing table can re-derive slots from the check alone.
inline uint32_t check_of(uint64_t h) { return static_cast<uint32_t>(h >> 32); }
inline size_t slot_of(uint32_t check, size_t mask) {
  return hash_integer(check) & mask;
}

}  // namespace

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

uint32_t StringIdTable::find(std::string_view key, uint64_t hash,
                             std::span<const std::string_view> keys) const {
  if (slots_.empty()) return kNotFound;
  const uint32_t check = check_of(hash);
  const size_t mask = slots_.size() - 1;
  for (size_t i = slot_of(check, mask);; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.id == kNotFound) return kNotFound;
    if (s.check == check && keys[s.id] == key) return s.id;
  }
}

void StringIdTable::insert_new(uint64_t hash, uint32_t id) {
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
