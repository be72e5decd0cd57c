/*
 * Decides by its characters whether a text is an emoji, a kaomoji, a symbol or none of these, and
 * keeps a ranked, repeat-free list of such texts drawn from dictionary entries. Building
 * classifies each entry, filters it by category, sorts, drops repeats, and packs the words into
 * one byte arena with fixed-size records that point into it by offset. A prebuilt image supplies
 * the same two pieces, so iteration reads a built and a prebuilt catalogue through the same span
 * and text pointer.
 */
#include "service/ranking/symbol_catalogue.h"

#include <algorithm>
#include <unordered_set>

#include "protocol/service_constants.h"
#include "service/ranking/candidate_text.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// The ranges step around letters and digits: 0x2F to 0x3A skips ASCII 0-9, and 0xFF0F to 0xFF1A
// skips the full-width ones. The ASCII space is outside, but the ideographic space U+3000 counts
// as a symbol.
bool IsSymbolChar(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
         (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E) ||
         (c >= 0xA1 && c <= 0xBF) || c == 0xD7 || c == 0xF7 ||
         (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0x309B && c <= 0x309C) || c == 0x30FB ||
         (c >= 0x3200 && c <= 0x33FF) || (c >= 0xFE10 && c <= 0xFE6F) ||
         (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

// U+20E3 also lies inside a symbol range above, so classify_text must test for emoji before
// symbols.
bool IsEmojiChar(char32_t c) {
  return (c >= 0x1F000 && c <= 0x1FAFF) || c == 0x20E3 || c == 0xFE0F;
}

}  // namespace

namespace {

SymbolClass ClassOf(CommandPalette palette) {
  switch (palette) {
    case CommandPalette::Emoji:
      return SymbolClass::EmojiText;
    case CommandPalette::Kaomoji:
      return SymbolClass::KaomojiText;
    case CommandPalette::Symbols:
      return SymbolClass::SymbolText;
  }
  // Reached only for a value outside the three cases. With no default label, the compiler can warn
  // about an enumerator added without a case.
  return SymbolClass::OtherText;
}

}  // namespace

SymbolClass classify_command(std::string_view input) {
  const CommandWord* command = FindCommandWord(input);
  return command ? ClassOf(command->palette) : SymbolClass::OtherText;
}

SymbolClass classify_text(std::string_view word) {
  size_t chars = 0;
  bool has_open = false;
  bool has_close = false;
  bool has_emoji = false;
  bool all_symbols = true;
  size_t pos = 0;
  while (pos < word.size()) {
    // next_char moves pos past the character it returns; the loop has no other step.
    const char32_t c = next_char(word, &pos);
    ++chars;
    has_open = has_open || c == U'(' || c == 0xFF08;
    has_close = has_close || c == U')' || c == 0xFF09;
    has_emoji = has_emoji || IsEmojiChar(c);
    all_symbols = all_symbols && IsSymbolChar(c);
  }
  if (chars >= 3 && has_open && has_close) return SymbolClass::KaomojiText;
  if (has_emoji) return SymbolClass::EmojiText;
  // all_symbols is still true for an empty text, which would otherwise be returned as a symbol.
  if (chars == 0) return SymbolClass::OtherText;
  return all_symbols ? SymbolClass::SymbolText : SymbolClass::OtherText;
}

std::string_view canonical_command(SymbolClass symbol_class) {
  switch (symbol_class) {
    case SymbolClass::EmojiText:
      return CanonicalCommandWord(CommandPalette::Emoji);
    case SymbolClass::KaomojiText:
      return CanonicalCommandWord(CommandPalette::Kaomoji);
    case SymbolClass::SymbolText:
      return CanonicalCommandWord(CommandPalette::Symbols);
    case SymbolClass::OtherText:
      break;
  }
  return {};
}

std::string_view class_label(SymbolClass symbol_class) {
  switch (symbol_class) {
    case SymbolClass::EmojiText:
      return kEmojiLabel;
    case SymbolClass::KaomojiText:
      return kKaomojiLabel;
    case SymbolClass::SymbolText:
      return kSymbolLabel;
    case SymbolClass::OtherText:
      break;
  }
  return {};
}

SymbolCatalogue::SymbolCatalogue(
    const std::vector<const ReadingMap*>& sources) {
  std::vector<CatalogueEntry> found;
  for (const ReadingMap* source : sources) {
    if (source == nullptr) continue;
    for (size_t reading = 0; reading < source->size(); ++reading) {
      for (const EntryView entry : source->entries(reading)) {
        // An empty word would become a palette entry that is only a label.
        if (entry.word.empty()) continue;
        const bool from_emoji_source =
            entry.category == EntryCategory::EmojiKaomoji;
        SymbolClass symbol_class = classify_text(entry.word);
        // The category settles the doubtful texts: a plain word is dropped unless its entry is
        // EmojiKaomoji, and a parenthesised one such as "(-_-)" is dropped from any other
        // category. Emoji and symbols pass from every source.
        if (symbol_class == SymbolClass::OtherText) {
          if (!from_emoji_source) continue;
          symbol_class = SymbolClass::KaomojiText;
        } else if (symbol_class == SymbolClass::KaomojiText &&
                   !from_emoji_source) {
          continue;
        }
        found.push_back(CatalogueEntry{symbol_class, entry});
      }
    }
  }
  // Reading maps are hash maps, so the visiting order is arbitrary; the sort
  // key is total up to equal words, which repeat removal then collapses, so
  // the catalogue does not depend on it.
  std::stable_sort(found.begin(), found.end(),
                   [](const CatalogueEntry& a, const CatalogueEntry& b) {
                     // Highest score first means the first copy of a word met below is its best: ★
                     // with 900, 950 and 1000 is kept at 1000.
                     if (a.entry.score != b.entry.score) {
                       return a.entry.score > b.entry.score;
                     }
                     return a.entry.word < b.entry.word;
                   });
  std::unordered_set<std::string_view> seen;
  size_t bytes = 0;
  // Repeats are counted too, so this is an upper bound and the arena is allocated once.
  for (const CatalogueEntry& e : found) bytes += e.entry.word.size();
  arena_.reserve(bytes);
  for (const CatalogueEntry& e : found) {
    // A flat entry holds at most 65535 bytes of word; no symbol is near it.
    if (e.entry.word.size() > UINT16_MAX) continue;
    if (!seen.insert(e.entry.word).second) continue;
    FlatEntry flat;
    // Taken before the word is appended, so it marks the word's first byte: after a three-byte ★
    // at offset 0, the next word starts at 3.
    flat.word_offset = static_cast<uint32_t>(arena_.size());
    flat.score = e.entry.score;
    flat.word_size = static_cast<uint16_t>(e.entry.word.size());
    flat.kind_and_category =
        FlatEntry::pack_kind(static_cast<uint8_t>(e.entry.match_kind),
                             static_cast<uint8_t>(e.entry.category));
    // The class travels in the extra byte; Iterator::operator* casts it back.
    flat.extra = static_cast<uint8_t>(e.symbol_class);
    owned_.push_back(flat);
    arena_.insert(arena_.end(), e.entry.word.begin(), e.entry.word.end());
  }
  // Set only after the loop, because a span taken while owned_ still grows would dangle after a
  // reallocation.
  flat_ = owned_;
  text_ = arena_.data();
}

SymbolCatalogue::SymbolCatalogue(const FlatCatalogue& prebuilt)
    : flat_(prebuilt.entries), text_(prebuilt.text) {}

// Builds the entry afresh on each call, so it is returned by value; only the word's bytes stay in
// the catalogue's text.
CatalogueEntry SymbolCatalogue::Entries::Iterator::operator*() const {
  return CatalogueEntry{
      static_cast<SymbolClass>(at_->extra),
      EntryView{std::string_view(text_ + at_->word_offset, at_->word_size),
                at_->score, static_cast<MatchKind>(at_->match_kind()),
                static_cast<EntryCategory>(at_->category())}};
}

std::vector<std::string_view> SymbolCatalogue::words_of(
    SymbolClass symbol_class) const {
  std::vector<std::string_view> words;
  // Scans the whole catalogue on each call, since entries are ordered by score and not grouped by
  // class.
  for (const CatalogueEntry e : entries()) {
    if (e.symbol_class == symbol_class) words.push_back(e.entry.word);
  }
  return words;
}

}  // namespace TavioIME
