// Feeds arbitrary bytes to the log loader. Besides not crashing, loading
// must keep the log's invariants: every pair it keeps can be written back as
// a record, and the compacted form of what it loaded loads to the same
// counts.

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
  return 0;
}
