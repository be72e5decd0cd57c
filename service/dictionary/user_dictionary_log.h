#ifndef TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_LOG_H_
#define TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_LOG_H_

// The user dictionary's write-ahead log as text: replaying it into use
// counts and writing records. No file access here (see
// user_dictionary_file.h), so every rule can be checked on strings.
//
// Format: UTF-8 text without header, one record per line,
//   reading TAB word TAB count LF
// reading and word never empty and free of TAB, CR and LF, count a decimal
// unsigned 32-bit value of at least 1. The same pair may occur on many
// lines; its count is the sum of theirs, saturating at kMaxUseCount.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "protocol/numbers.h"

namespace TavioIME {

inline constexpr uint32_t kMaxUseCount = 0xFFFFFFFFu;

// Lets the maps below be searched with a string_view without a copy.
struct UserTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// word -> use count (at least 1).
using UserWordCounts =
    std::unordered_map<std::string, uint32_t, UserTextHash, std::equal_to<>>;
// reading -> its words.
using UserCounts = std::unordered_map<std::string, UserWordCounts, UserTextHash,
                                      std::equal_to<>>;

// a + b, or kMaxUseCount when the sum would be larger.
[[nodiscard]] constexpr uint32_t add_saturating(uint32_t a, uint32_t b) {
  return SaturatingAdd(a, b, kMaxUseCount);
}

// Adds `uses` to the pair's count, creating the pair when missing.
void add_user_uses(std::string_view reading, std::string_view word,
                   uint32_t uses, UserCounts* counts);

// Replays log text into *counts (added to what is there). A final piece
// without LF is ignored (a record cut short by a crash); trailing CRs are
// dropped from each line; a line is used only when it has exactly three
// TAB-separated fields, the first two not empty and the third a count
// ("+" allowed, digits only, no overflow, not 0). Fields are taken as they
// are (no trimming or folding). Other lines are skipped. Returns the number
// of lines used.
size_t replay_user_dictionary_log(std::string_view log_text,
                                  UserCounts* counts);

// Longest unfinished line UserLogReplay keeps between pieces. Every record
// the user dictionary writes is far shorter (two texts of at most 256
// characters and a count); a longer line is damage and is skipped.
inline constexpr size_t kMaxUserLogLineBytes = 65536;

// replay_user_dictionary_log over text handed in pieces (a log streamed
// from disk in bounded memory): lines may be cut anywhere between pieces.
// The same lines are used as by one replay of the whole text, except that a
// line longer than kMaxUserLogLineBytes is skipped.
class UserLogReplay {
 public:
  explicit UserLogReplay(UserCounts* counts) : counts_(counts) {}

  void feed(std::string_view piece);

  // Bytes fed up to and including the last LF.
  [[nodiscard]] uint64_t complete_bytes() const { return complete_; }
  // Bytes fed in all.
  [[nodiscard]] uint64_t total_bytes() const { return total_; }
  // The unfinished line after the last LF; empty when there is none or it
  // was too long to keep (tail_kept() false).
  [[nodiscard]] const std::string& tail() const { return partial_; }
  [[nodiscard]] bool tail_kept() const { return !overflowed_; }

 private:
  UserCounts* counts_;
  std::string partial_;
  bool overflowed_ = false;
  uint64_t complete_ = 0;
  uint64_t total_ = 0;
};

// Appends one record line (with its LF) to *out. The caller guarantees the
// reading and word are non-empty and free of TAB, CR and LF, and count >= 1.
void append_user_dictionary_record(std::string_view reading,
                                   std::string_view word, uint32_t count,
                                   std::string* out);

// Bytes of the record append_user_dictionary_record writes for one use.
[[nodiscard]] constexpr uint64_t user_dictionary_use_record_bytes(
    std::string_view reading, std::string_view word) {
  return reading.size() + word.size() + 4;  // TAB, TAB, "1", LF
}

// The compacted log: one record per pair with its count, in ascending byte
// order of the reading, then of the word.
[[nodiscard]] std::string compact_user_dictionary_log(const UserCounts& counts);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_USER_DICTIONARY_LOG_H_
