#ifndef TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_PAIRS_TEST_UTIL_H_
#define TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_PAIRS_TEST_UTIL_H_

// User counts flattened to (reading, word) -> count, the form the user
// dictionary's tests compare.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "service/dictionary/user_dictionary_log.h"

namespace TavioIME {

using Pairs = std::map<std::pair<std::string, std::string>, uint32_t>;

inline Pairs to_pairs(const UserCounts& counts) {
  Pairs pairs;
  for (const auto& [reading, words] : counts) {
    for (const auto& [word, count] : words) pairs[{reading, word}] = count;
  }
  return pairs;
}

// The pairs a replay of log text gives.
inline Pairs replayed(std::string_view text) {
  UserCounts counts;
  replay_user_dictionary_log(text, &counts);
  return to_pairs(counts);
}

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_PAIRS_TEST_UTIL_H_
