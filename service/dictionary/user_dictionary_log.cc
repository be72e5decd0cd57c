/*
 * Turns log text into use counts and counts back into log text. All reading ends in
 * replay_user_dictionary_log, which cuts text into lines, checks each and adds the good ones
 * through add_user_uses. UserLogReplay::feed decides which bytes to hand it and holds an
 * unfinished line until its LF arrives, so pieces must come in log order. Compaction sorts the
 * pairs and writes them through append_user_dictionary_record, in the form replay reads.
 */
#include "service/dictionary/user_dictionary_log.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "protocol/numbers.h"

namespace TavioIME {
namespace {

// Optional '+', then one or more ASCII digits, no overflow; 0 for anything
// else (0 is refused as a count anyway).
uint32_t parse_use_count(std::string_view field) {
  return static_cast<uint32_t>(ParseDecimal(field, kMaxUseCount).value_or(0));
}

}  // namespace

void add_user_uses(std::string_view reading, std::string_view word,
                   uint32_t uses, UserCounts* counts) {
  auto by_reading = counts->find(reading);
  if (by_reading == counts->end()) {
    by_reading = counts->emplace(std::string(reading), UserWordCounts()).first;
  }
  UserWordCounts& words = by_reading->second;
  auto by_word = words.find(word);
  if (by_word == words.end()) {
    // A new pair takes `uses` as given, even 0; replay refuses a count of 0 before calling this.
    words.emplace(std::string(word), uses);
  } else {
    by_word->second = add_saturating(by_word->second, uses);
  }
}

size_t replay_user_dictionary_log(std::string_view log_text,
                                  UserCounts* counts) {
  size_t used = 0;
  size_t start = 0;
  for (;;) {
    size_t end = log_text.find('\n', start);
    if (end == std::string_view::npos) break;  // cut short: never completed
    std::string_view line = log_text.substr(start, end - start);
    // Step past the LF before the checks, so that a `continue` below goes on to the next line
    // instead of reading this one again.
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    size_t first_tab = line.find('\t');
    if (first_tab == std::string_view::npos) continue;
    size_t second_tab = line.find('\t', first_tab + 1);
    if (second_tab == std::string_view::npos) continue;
    if (line.find('\t', second_tab + 1) != std::string_view::npos) continue;
    std::string_view reading = line.substr(0, first_tab);
    std::string_view word =
        line.substr(first_tab + 1, second_tab - first_tab - 1);
    uint32_t count = parse_use_count(line.substr(second_tab + 1));
    if (reading.empty() || word.empty() || count == 0) continue;
    add_user_uses(reading, word, count, counts);
    ++used;
  }
  return used;
}

void UserLogReplay::feed(std::string_view piece) {
  total_ += piece.size();
  const size_t first_lf = piece.find('\n');
  if (first_lf == std::string_view::npos) {
    // Once a line is too long, the flag stays set until its LF arrives, so its later bytes can't
    // pass as a line of their own.
    if (!overflowed_ &&
        partial_.size() + piece.size() <= kMaxUserLogLineBytes) {
      partial_.append(piece);
    } else {
      overflowed_ = true;
      std::string().swap(partial_);
    }
    return;
  }
  // The line begun in earlier pieces ends here.
  if (!overflowed_ && partial_.size() + first_lf <= kMaxUserLogLineBytes) {
    // The LF goes in too, because replay ignores a line without one.
    partial_.append(piece.substr(0, first_lf + 1));
    replay_user_dictionary_log(partial_, counts_);
  }
  partial_.clear();
  overflowed_ = false;
  // The complete lines in between, in runs without an overlong line; the
  // rest starts a new line.
  const size_t last_lf = piece.rfind('\n');
  size_t run = first_lf + 1;
  // For "a\nbb\nc", run starts at 2 and last_lf is 4: "bb\n" is replayed after the loop and "c" is
  // kept. With a single LF, run is already past last_lf and that last replay gets empty text.
  for (size_t at = run; at <= last_lf;) {
    const size_t lf = piece.find('\n', at);
    if (lf - at > kMaxUserLogLineBytes) {
      // Replay the lines before the overlong one, which starts at `at`, then resume after its LF.
      replay_user_dictionary_log(piece.substr(run, at - run), counts_);
      run = lf + 1;
    }
    at = lf + 1;
  }
  replay_user_dictionary_log(piece.substr(run, last_lf + 1 - run), counts_);
  // Skipped lines count as complete too.
  complete_ = total_ - (piece.size() - last_lf - 1);
  std::string_view rest = piece.substr(last_lf + 1);
  if (rest.size() <= kMaxUserLogLineBytes) {
    partial_.assign(rest);
  } else {
    overflowed_ = true;
  }
}

void append_user_dictionary_record(std::string_view reading,
                                   std::string_view word, uint32_t count,
                                   std::string* out) {
  // A 32-bit count has at most ten digits, so the conversion always fits.
  char digits[16];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, count);
  out->reserve(out->size() + reading.size() + word.size() + 3 +
               static_cast<size_t>(end - digits));
  out->append(reading);
  out->push_back('\t');
  out->append(word);
  out->push_back('\t');
  out->append(digits, end);
  out->push_back('\n');
}

std::string compact_user_dictionary_log(const UserCounts& counts) {
  struct Pair {
    std::string_view reading;
    std::string_view word;
    uint32_t count;
  };
  std::vector<Pair> pairs;
  size_t bytes = 0;
  for (const auto& [reading, words] : counts) {
    for (const auto& [word, count] : words) {
      pairs.push_back({reading, word, count});
      // Up to ten digits, two TABs and an LF: an upper bound, so the text isn't reallocated as it
      // grows.
      bytes += reading.size() + word.size() + 13;
    }
  }
  // The hash maps have no fixed order; sorting makes equal counts give equal text.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    if (a.reading != b.reading) return a.reading < b.reading;
    return a.word < b.word;
  });
  std::string text;
  text.reserve(bytes);
  for (const Pair& pair : pairs) {
    append_user_dictionary_record(pair.reading, pair.word, pair.count, &text);
  }
  return text;
}

}  // namespace TavioIME
