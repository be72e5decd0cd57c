#ifndef TAVIOIME_BENCH_USER_DICTIONARY_BENCH_UTIL_H_
#define TAVIOIME_BENCH_USER_DICTIONARY_BENCH_UTIL_H_

// What the user dictionary benchmarks share: a millisecond stopwatch and
// random texts shaped like real entries.

#include <chrono>
#include <random>
#include <string>

#include "service/romaji/text_fold.h"

namespace TavioIME::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}

// `chars` characters drawn from the `count` code points from `first`.
inline std::string kana_text(std::mt19937& random, int chars, char32_t first,
                             char32_t count) {
  std::string text;
  for (int i = 0; i < chars; ++i) append_char(first + random() % count, &text);
  return text;
}

}  // namespace TavioIME::bench

#endif  // TAVIOIME_BENCH_USER_DICTIONARY_BENCH_UTIL_H_
