/*
 * Builds in-memory dictionaries from short texts and points a conversion context at them. The
 * context holds addresses of objects the fixture owns, so it is usable only while the fixture
 * lives. User words are rebuilt in full after each added use.
 */
#include "testing/ranking/fixture_dictionary.h"

#include <algorithm>
#include <limits>

#include "service/dictionary/lookup.h"

namespace TavioIME {

void FixtureUserWords::Add(std::string_view reading, std::string_view word) {
  // A new pair starts at zero, so its first use counts 1 and scores 30200.
  ++counts_[{std::string(reading), std::string(word)}];
  Rebuild();
}

void FixtureUserWords::Rebuild() {
  ReadingMapBuilder builder;
  for (const auto& [pair, count] : counts_) {
    const uint64_t score = 30000 + 200 * static_cast<uint64_t>(count);
    builder.add(pair.first, pair.second,
                static_cast<uint32_t>(std::min<uint64_t>(
                    score, std::numeric_limits<uint32_t>::max())),
                EntryCategory::UserWord);
  }
  // The index is built from map_, so map_ must hold its new entries first.
  map_ = std::move(builder).build();
  index_ = build_merged_index({&map_}, {&map_});
}

std::vector<DictionaryEntry> FixtureUserWords::Lookup(
    std::string_view reading) const {
  return lookup_reading(map_, reading);
}

std::vector<DictionaryEntry> FixtureUserWords::Search(
    std::string_view key) const {
  return search_index(index_, key, false);
}

FixtureDictionary::FixtureDictionary(const FixtureTexts& texts)
    : texts_(texts.sources) {
  SystemDictionaryTexts views;
  for (size_t i = 0; i < kSystemSourceCount; ++i) {
    if (!texts_[i].empty()) views[i].push_back(texts_[i]);
  }
  system_ = std::make_unique<SystemDictionary>(build_system_dictionary(views));
  for (size_t i = 0; i < kSystemSourceCount; ++i) {
    context_.sources[i] = &system_->sources[i];
  }
  context_.general_index = &system_->general;
  context_.proper_noun_index = &system_->proper_noun;
  context_.translation_index = &system_->translation;
  // The context keeps the address, so words added later are found without rewiring.
  context_.user_words = &user_words_;
  catalogue_ = std::make_unique<SymbolCatalogue>(std::vector<const ReadingMap*>{
      &system_->sources[3], &system_->sources[1], &system_->sources[0]});
  context_.symbols = catalogue_.get();
}

}  // namespace TavioIME
