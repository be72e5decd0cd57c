#ifndef TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_H_
#define TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_H_

// The system dictionary: the seven dictionary sources compiled into the
// executable, parsed into reading maps, and the three merged indexes over
// them. Built once per process and read-only afterwards; every thread may
// read it without locking.

#include <array>
#include <cstddef>
#include <span>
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

// The symbol catalogue as a prebuilt image holds it: entries in catalogue
// order, each with its symbol class (the conversion engine's SymbolClass
// value) in FlatEntry::extra and its word in the arena at `text`.
struct FlatCatalogue {
  std::span<const FlatEntry> entries;
  const char* text = nullptr;
};

struct SystemDictionary {
  MergedIndex general;      // records of sources 1-4, words of 1-6
  MergedIndex proper_noun;  // records and words of sources 5 and 6
  MergedIndex translation;  // records and words of source 7
  std::array<ReadingMap, kSystemSourceCount> sources;  // sources[0] is 1
  // Only a dictionary opened from an image carries its catalogue; one built
  // from texts leaves the catalogue to be derived from its sources.
  FlatCatalogue catalogue;
  bool has_catalogue = false;
  // The lattice model's index of its own words as the image holds it
  // (empty for a dictionary built from texts); the model reads it.
  std::string_view lattice_index;
  // The class pairs that the entries of sources 1-3 index (empty for a
  // dictionary built from texts).
  FlatClassPairs word_classes;

  [[nodiscard]] const ReadingMap& source(SystemSource which) const {
    return sources[static_cast<size_t>(which) - 1];
  }
};

// The texts of each source in parse order (main text, then supplementary).
using SystemDictionaryTexts =
    std::array<std::vector<std::string_view>, kSystemSourceCount>;

// The dictionary texts, for the programs that link them (tests and
// benchmarks; the service carries only the prebuilt image). Static storage.
[[nodiscard]] const SystemDictionaryTexts& embedded_dictionary_texts();

// Parses and indexes `texts`. The texts must outlive the result (they are
// not copied); the compiled-in texts do.
[[nodiscard]] SystemDictionary build_system_dictionary(
    const SystemDictionaryTexts& texts);

// The process-wide system dictionary: views of the dictionary image that
// the build made from the texts and linked into this executable
// (system_dictionary_image.h). The first call only checks the image and
// sets up the views; concurrent first callers wait for it. An image that
// fails its checks (a broken build) gives an empty dictionary and one line
// on standard error.
[[nodiscard]] const SystemDictionary& system_dictionary();

// The image linked into this executable (static storage).
[[nodiscard]] std::span<const char> embedded_dictionary_image();

// Linked read-only data that lookups read sparsely, a few bytes here and
// there: mapped from now on in stretches of `stretch_bytes` (whole pages),
// so that a read makes its own stretch resident and not the large block
// around it that the system would map otherwise (on Linux; elsewhere this
// does nothing). Every other stretch costs a system call now, 3-4
// microseconds each on the development machine.
void advise_sparse_reads(std::span<const char> bytes, size_t stretch_bytes);

// Linked read-only data that lookups read at random: from now on a read
// fault maps the one page it reads (the whole pages of `bytes`), not the
// 64 KiB or more around it that the system maps otherwise, for the life of
// the process. One system call (three on the first call, which opens the
// process's userfaultfd). False where the system cannot (not Linux, a
// kernel before 6.7, a process not allowed userfaultfd) or `bytes` holds no
// whole page: then nothing changed, and advise_sparse_reads is the
// fallback.
[[nodiscard]] bool map_faulted_pages_only(std::span<const char> bytes);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_DICTIONARY_SYSTEM_DICTIONARY_H_
