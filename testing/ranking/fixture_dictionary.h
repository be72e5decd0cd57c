#ifndef TAVIOIME_TESTING_RANKING_FIXTURE_DICTIONARY_H_
#define TAVIOIME_TESTING_RANKING_FIXTURE_DICTIONARY_H_

// A conversion context over small dictionary texts, for tests where every
// score can be worked out by hand. Not used by the service.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/dictionary/merged_index.h"
#include "service/dictionary/system_dictionary.h"
#include "service/ranking/conversion_context.h"
#include "service/ranking/symbol_catalogue.h"

namespace TavioIME {

// User words kept in memory: each (reading, word) pair with its use count,
// scored as the service's user dictionary scores them (30000 + 200 x count).
class FixtureUserWords : public UserWords {
 public:
  // Records one more use of the pair (reading already normalised).
  void Add(std::string_view reading, std::string_view word);

  std::vector<DictionaryEntry> Lookup(std::string_view reading) const override;
  std::vector<DictionaryEntry> Search(std::string_view key) const override;

 private:
  void Rebuild();

  std::map<std::pair<std::string, std::string>, uint32_t> counts_;
  ReadingMap map_;
  MergedIndex index_;
};

// The seven system texts, numbered as the service numbers its sources; any
// may be empty. Texts are copied, so temporaries are fine.
struct FixtureTexts {
  std::array<std::string, kSystemSourceCount> sources;
};

class FixtureDictionary {
 public:
  explicit FixtureDictionary(const FixtureTexts& texts);
  FixtureDictionary(const FixtureDictionary&) = delete;
  FixtureDictionary& operator=(const FixtureDictionary&) = delete;

  const ConversionContext& context() const { return context_; }
  FixtureUserWords& user_words() { return user_words_; }
  const SymbolCatalogue& catalogue() const { return *catalogue_; }

 private:
  std::array<std::string, kSystemSourceCount> texts_;
  std::unique_ptr<SystemDictionary> system_;
  std::unique_ptr<SymbolCatalogue> catalogue_;
  FixtureUserWords user_words_;
  ConversionContext context_;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_RANKING_FIXTURE_DICTIONARY_H_
