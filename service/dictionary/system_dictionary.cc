/*
 * Parses each source's texts under its own category and column rule, then merges the maps into
 * three indexes; the first list gives an index its records, the second its words.
 */
#include "service/dictionary/system_dictionary.h"

namespace TavioIME {

SystemDictionary build_system_dictionary(const SystemDictionaryTexts& texts) {
  struct SourceRule {
    EntryCategory category;
    bool kind_column;
  };
  // Row i goes with texts[i], source number i + 1, so rows must keep the order of SystemSource.
  static constexpr SourceRule kRules[kSystemSourceCount] = {
      {EntryCategory::General, false},       // core vocabulary
      {EntryCategory::General, false},       // main vocabulary
      {EntryCategory::General, false},       // loanwords and terms
      {EntryCategory::EmojiKaomoji, false},  // emoji and kaomoji
      {EntryCategory::PersonName, false},    // person names
      {EntryCategory::PlaceName, true},      // places and stations
      {EntryCategory::Translation, false},   // translations
  };
  SystemDictionary dict;
  for (size_t i = 0; i < kSystemSourceCount; ++i) {
    dict.sources[i] = parse_static_dictionary_text(texts[i], kRules[i].category,
                                                   kRules[i].kind_column);
  }
  const auto& s = dict.sources;
  // At equal scores the earlier map's entry stays, so list order matters; s[4] and s[5] add words
  // but no records.
  dict.general = build_merged_index({&s[0], &s[1], &s[2], &s[3]},
                                    {&s[0], &s[1], &s[2], &s[3], &s[4], &s[5]});
  dict.proper_noun = build_merged_index({&s[4], &s[5]}, {&s[4], &s[5]});
  dict.translation = build_merged_index({&s[6]}, {&s[6]});
  return dict;
}

}  // namespace TavioIME
