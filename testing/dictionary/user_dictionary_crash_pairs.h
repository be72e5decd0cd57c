#ifndef TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_CRASH_PAIRS_H_
#define TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_CRASH_PAIRS_H_

// The pair that use number n records in the crash test and its child: a few
// readings with a few words each, so that pairs repeat and counts grow.

#include <cstdint>
#include <string>

namespace TavioIME {

struct CrashPair {
  std::string reading;  // already in stored form
  std::string word;
};

inline CrashPair crash_pair(uint64_t n) {
  static const char* const kReadings[] = {"かんじ", "きしゃ", "はし",
                                          "こうえん", "てんき"};
  static const char* const kWords[] = {"漢字", "記者", "橋",  "公園",
                                       "天気", "感じ", "汽車"};
  return CrashPair{std::string(kReadings[n % 5]) + std::to_string(n % 3),
                   kWords[n % 7]};
}

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_DICTIONARY_USER_DICTIONARY_CRASH_PAIRS_H_
