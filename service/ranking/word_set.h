#ifndef TAVIOIME_SERVICE_RANKING_WORD_SET_H_
#define TAVIOIME_SERVICE_RANKING_WORD_SET_H_

// A set of words for repeat removal inside one conversion: open addressing
// over views, sized once for the number of words it will see, so a
// conversion pays one allocation instead of one per word. The viewed texts
// must outlive the set.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace TavioIME {

class WordSet {
 public:
  // Room for `expected` words without growing.
  explicit WordSet(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.resize(capacity);
    used_.resize(capacity, false);
  }

  // True when `word` was not in the set yet (it is then added).
  bool insert(std::string_view word) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(word)&mask;;
         i = (i + 1) & mask) {
      if (!used_[i]) {
        used_[i] = true;
        slots_[i] = word;
        ++count_;
        return true;
      }
      if (slots_[i] == word) return false;
    }
  }

  bool contains(std::string_view word) const {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(word)&mask;;
         i = (i + 1) & mask) {
      if (!used_[i]) return false;
      if (slots_[i] == word) return true;
    }
  }

 private:
  void Grow() {
    std::vector<std::string_view> old_slots;
    std::vector<bool> old_used;
    old_slots.swap(slots_);
    old_used.swap(used_);
    slots_.resize(old_slots.size() * 2);
    used_.assign(old_slots.size() * 2, false);
    count_ = 0;
    for (size_t i = 0; i < old_slots.size(); ++i) {
      if (old_used[i]) insert(old_slots[i]);
    }
  }

  std::vector<std::string_view> slots_;
  std::vector<bool> used_;
  size_t count_ = 0;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_WORD_SET_H_
