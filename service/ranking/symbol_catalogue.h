#ifndef TAVIOIME_SERVICE_RANKING_SYMBOL_CATALOGUE_H_
#define TAVIOIME_SERVICE_RANKING_SYMBOL_CATALOGUE_H_

// Command words, text classes and the emoji / kaomoji / symbol catalogue.
// All text is UTF-8; character counts are Unicode scalar values.

#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/ranking/candidate.h"

namespace TavioIME {

// "vemoji"/"vmoji" EmojiText, "vkao"/"vkaomoji" KaomojiText, "vkigou"/"vcode"
// SymbolText, compared exactly and case-sensitively; anything else OtherText.
[[nodiscard]] SymbolClass classify_command(std::string_view input);

// The class of a candidate text: a text of three or more characters holding
// both an opening and a closing parenthesis (ASCII or full-width) is a
// kaomoji; one with a pictograph (U+1F000-U+1FAFF), U+20E3 or U+FE0F an
// emoji; one made only of symbol characters a symbol; anything else, the
// empty text included, OtherText.
[[nodiscard]] SymbolClass classify_text(std::string_view word);

// The canonical command word and the label of a palette class; empty for
// OtherText.
[[nodiscard]] std::string_view canonical_command(SymbolClass symbol_class);
[[nodiscard]] std::string_view class_label(SymbolClass symbol_class);

struct CatalogueEntry {
  SymbolClass symbol_class = SymbolClass::OtherText;
  DictionaryEntry entry;
};

// Emoji, kaomoji and symbols taken once from the system dictionary: best
// score first, ties by word bytes, each word once. Immutable after building.
class SymbolCatalogue {
 public:
  SymbolCatalogue() = default;
  // Classifies every entry of `sources` (visited in the order given: the
  // emoji and kaomoji source, then the main and the core vocabulary).
  // Kaomoji are taken only from entries of category EmojiKaomoji, which also
  // supply the unclassifiable texts of that source as kaomoji.
  explicit SymbolCatalogue(const std::vector<const ReadingMap*>& sources);

  const std::vector<CatalogueEntry>& entries() const { return entries_; }

  // The words of one class, in catalogue order.
  [[nodiscard]] std::vector<std::string_view> words_of(
      SymbolClass symbol_class) const;

 private:
  std::vector<CatalogueEntry> entries_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_SYMBOL_CATALOGUE_H_
