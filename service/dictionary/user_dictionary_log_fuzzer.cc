// Feeds arbitrary bytes to the log loader. Besides not crashing, loading
// must keep the log's invariants: every pair it keeps can be written back as
// a record, and the compacted form of what it loaded loads to the same
// counts. Streamed in pieces (of a size taken from the input), the same
// bytes load to the same counts as in one piece.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/dictionary/user_dictionary.h"
#include "service/dictionary/user_dictionary_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace TavioIME;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  UserDictionary dictionary = user_dictionary_from_log(text);

  size_t pairs = 0;
  for (const auto& [reading, words] : dictionary.counts) {
    if (reading.empty() || reading.find_first_of("\t\n") != reading.npos) {
      std::abort();
    }
    for (const auto& [word, count] : words) {
      if (word.empty() || word.find_first_of("\t\n") != word.npos ||
          count == 0) {
        std::abort();
      }
      ++pairs;
    }
  }
  if (dictionary.index.records.size() > dictionary.counts.size()) std::abort();

  std::string compacted = compact_user_dictionary_log(dictionary.counts);
  UserCounts again;
  if (replay_user_dictionary_log(compacted, &again) != pairs) std::abort();
  if (again != dictionary.counts) std::abort();

  const size_t piece = size == 0 ? 1 : 1 + data[0] % 97;
  UserCounts streamed;
  UserCounts whole;
  UserLogReplay in_pieces(&streamed);
  UserLogReplay at_once(&whole);
  for (size_t at = 0; at < size; at += piece) {
    in_pieces.feed(text.substr(at, piece));
  }
  at_once.feed(text);
  if (streamed != whole ||
      in_pieces.complete_bytes() != at_once.complete_bytes() ||
      in_pieces.tail() != at_once.tail()) {
    std::abort();
  }
  return 0;
}
