#ifndef TAVIOIME_SERVICE_RANKING_SYMBOL_CATALOGUE_H_
#define TAVIOIME_SERVICE_RANKING_SYMBOL_CATALOGUE_H_

// Command words, text classes and the emoji / kaomoji / symbol catalogue.
// All text is UTF-8; character counts are Unicode scalar values.

#include <cstddef>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/system_dictionary.h"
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
  EntryView entry;  // views the catalogue's storage
};

// Emoji, kaomoji and symbols taken once from the system dictionary: best
// score first, ties by word bytes, each word once. Immutable after building;
// either owns its entries or views a prebuilt dictionary image's.
class SymbolCatalogue {
 public:
  SymbolCatalogue() = default;
  // Classifies every entry of `sources` (visited in the order given: the
  // emoji and kaomoji source, then the main and the core vocabulary).
  // Kaomoji are taken only from entries of category EmojiKaomoji, which also
  // supply the unclassifiable texts of that source as kaomoji.
  explicit SymbolCatalogue(const std::vector<const ReadingMap*>& sources);
  // The catalogue stored in a prebuilt image (not copied; the image
  // outlives the catalogue).
  explicit SymbolCatalogue(const FlatCatalogue& prebuilt);
  SymbolCatalogue(SymbolCatalogue&&) = default;
  SymbolCatalogue& operator=(SymbolCatalogue&&) = default;

  // The entries in catalogue order; iterating yields CatalogueEntry values
  // whose words stay valid as long as the catalogue.
  class Entries {
   public:
    class Iterator {
     public:
      using iterator_category = std::input_iterator_tag;
      using value_type = CatalogueEntry;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = CatalogueEntry;
      Iterator() = default;
      Iterator(const FlatEntry* at, const char* text) : at_(at), text_(text) {}
      CatalogueEntry operator*() const;
      Iterator& operator++() {
        ++at_;
        return *this;
      }
      friend bool operator==(const Iterator& a, const Iterator& b) {
        return a.at_ == b.at_;
      }

     private:
      const FlatEntry* at_ = nullptr;
      const char* text_ = nullptr;
    };
    Entries(std::span<const FlatEntry> flat, const char* text)
        : flat_(flat), text_(text) {}
    [[nodiscard]] Iterator begin() const { return {flat_.data(), text_}; }
    [[nodiscard]] Iterator end() const {
      return {flat_.data() + flat_.size(), text_};
    }
    [[nodiscard]] size_t size() const { return flat_.size(); }
    [[nodiscard]] bool empty() const { return flat_.empty(); }
    [[nodiscard]] CatalogueEntry operator[](size_t i) const {
      return *Iterator(flat_.data() + i, text_);
    }

   private:
    std::span<const FlatEntry> flat_;
    const char* text_;
  };
  [[nodiscard]] Entries entries() const { return Entries(flat_, text_); }

  // The words of one class, in catalogue order.
  [[nodiscard]] std::vector<std::string_view> words_of(
      SymbolClass symbol_class) const;

 private:
  // A built catalogue keeps its words in `arena_` and its entries in
  // `owned_`; both are moved, never reallocated, so the views stay valid.
  std::vector<char> arena_;
  std::vector<FlatEntry> owned_;
  std::span<const FlatEntry> flat_;
  const char* text_ = nullptr;
};

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_SYMBOL_CATALOGUE_H_
