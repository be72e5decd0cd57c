#ifndef TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_H_
#define TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_H_

// The system dictionary: the seven dictionary sources compiled into the
// executable, parsed into reading maps, and the three merged indexes over
// them. Built once per process and read-only afterwards; every thread may
// read it without locking.

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/merged_index.h"

namespace TavioIME {

// Source numbers, 1-based as the sources are documented.
enum class SystemSource : size_t {
  CoreVocabulary = 1,
  MainVocabulary = 2,
  Loanwords = 3,
  EmojiKaomoji = 4,
  PersonNames = 5,
  PlacesAndStations = 6,
  Translations = 7,
};
inline constexpr size_t kSystemSourceCount = 7;

struct SystemDictionary {
  MergedIndex general;      // records of sources 1-4, words of 1-6
  MergedIndex proper_noun;  // records and words of sources 5 and 6
  MergedIndex translation;  // records and words of source 7
  std::array<ReadingMap, kSystemSourceCount> sources;  // sources[0] is 1

  [[nodiscard]] const ReadingMap& source(SystemSource which) const {
    return sources[static_cast<size_t>(which) - 1];
  }
};

// The texts of each source in parse order (main text, then supplementary).
using SystemDictionaryTexts =
    std::array<std::vector<std::string_view>, kSystemSourceCount>;

// The texts compiled into this executable (static storage).
[[nodiscard]] const SystemDictionaryTexts& embedded_dictionary_texts();

// Parses and indexes `texts`. The texts must outlive the result (they are
// not copied); the compiled-in texts do.
[[nodiscard]] SystemDictionary build_system_dictionary(
    const SystemDictionaryTexts& texts);

// The process-wide system dictionary over the compiled-in texts, built on
// the first call; concurrent first callers wait for that build.
[[nodiscard]] const SystemDictionary& system_dictionary();

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_H_
