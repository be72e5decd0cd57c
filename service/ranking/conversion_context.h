#ifndef TAVIOIME_SERVICE_RANKING_CONVERSION_CONTEXT_H_
#define TAVIOIME_SERVICE_RANKING_CONVERSION_CONTEXT_H_

// The dictionaries one conversion reads. The service converts against the
// process-wide system dictionary, user dictionary and symbol catalogue
// (system_conversion_context); tests hand in small fixture dictionaries.

#include <array>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/system_dictionary.h"
#include "service/dictionary/user_dictionary.h"

namespace TavioIME {

class LatticeModel;
class SymbolCatalogue;

// The user's words. Implementations are safe to call from many threads and
// return copies, so no lock is held once a call returns.
class UserWords {
 public:
  virtual ~UserWords() = default;
  // Entries filed under `reading` exactly as given (the caller normalises
  // when it wants to), best score first; empty when absent.
  [[nodiscard]] virtual std::vector<DictionaryEntry> Lookup(
      std::string_view reading) const = 0;
  // search_index over the user's merged index with reading_only off: at
  // most 96 hits in search order (match kind, score descending, word
  // bytes), one per word.
  [[nodiscard]] virtual std::vector<DictionaryEntry> Search(
      std::string_view key) const = 0;
};

// The words of one user dictionary store (which must outlive this object).
class StoreUserWords : public UserWords {
 public:
  explicit StoreUserWords(const UserDictionaryStore& store) : store_(store) {}
  [[nodiscard]] std::vector<DictionaryEntry> Lookup(
      std::string_view reading) const override {
    return store_.lookup(reading);
  }
  [[nodiscard]] std::vector<DictionaryEntry> Search(
      std::string_view key) const override {
    return store_.search(key, false);
  }

 private:
  const UserDictionaryStore& store_;
};

struct ConversionContext {
  // System sources 1 to 7 at positions 0 to 6: core vocabulary, main
  // vocabulary, loanwords, emoji and kaomoji, person names, places and
  // stations, translations. Null entries count as empty sources.
  std::array<const ReadingMap*, 7> sources{};
  const MergedIndex* general_index = nullptr;      // sources 1-4 (words 1-6)
  const MergedIndex* proper_noun_index = nullptr;  // sources 5-6
  const MergedIndex* translation_index = nullptr;  // source 7
  const UserWords* user_words = nullptr;           // null: no user words
  const SymbolCatalogue* symbols = nullptr;        // null: empty palettes
  const LatticeModel* lattice_model = nullptr;     // null: uniform costs
  // The class pairs that the prebuilt entries of sources 1-3 index (null:
  // none); used only when taken from `lattice_model`.
  const FlatClassPairs* word_classes = nullptr;

  // Source n (1 to 7), or null.
  [[nodiscard]] const ReadingMap* source(int n) const {
    return n >= 1 && n <= 7 ? sources[static_cast<size_t>(n - 1)] : nullptr;
  }
};

// The symbol catalogue of system_dictionary(), built on the first call
// (concurrent first callers wait for it) and never changed afterwards.
[[nodiscard]] const SymbolCatalogue& system_symbol_catalogue();

// A context over system_dictionary() and its catalogue with the given user
// words (which must outlive it; null for none). Builds both on first use.
[[nodiscard]] ConversionContext system_context_with(
    const UserWords* user_words);

// The context of the running service: system_context_with the process-wide
// user_dictionary(). Built once, on the first call, which waits for both
// dictionaries to load; later calls return the same object.
[[nodiscard]] const ConversionContext& system_conversion_context();

// Builds everything the first conversion would otherwise build (system and
// user dictionary, symbol catalogue) and walks the catalogue once, so the
// first request pays no start-up cost.
void warm_up_conversion_engine();

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_CONVERSION_CONTEXT_H_
