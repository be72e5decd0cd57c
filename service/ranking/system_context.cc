// The conversion context of the running service.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "service/dictionary/system_dictionary.h"
#include "service/dictionary/user_dictionary.h"
#include "service/ranking/conversion_context.h"
#include "service/ranking/lattice_model.h"
#include "service/ranking/symbol_catalogue.h"

namespace TavioIME {

// The model bytes linked in by lattice_model.cmake.
std::string_view embedded_lattice_model();

// The extra lines are read sparser than the matrix rows: smaller
// stretches pay for their system calls there (about 300 in all).
constexpr size_t kMatrixStretchBytes = 16 * 1024;
constexpr size_t kExtrasStretchBytes = 8 * 1024;

const LatticeModel* system_lattice_model() {
  // Never destroyed, like the dictionaries it refers to. A view: the model
  // was checked whole when the build indexed it into the dictionary image.
  static const LatticeModel* const model = []() -> const LatticeModel* {
    const std::string_view bytes = embedded_lattice_model();
    // Before the first read, which would still map the block around it.
    const bool page_by_page = map_faulted_pages_only(
        std::span<const char>(bytes.data(), bytes.size()));
    std::optional<LatticeModel> parsed =
        LatticeModel::View(bytes, system_dictionary().lattice_index);
    if (parsed && !page_by_page) {
      // Where the model cannot be faulted in page by page: every lattice
      // reads a few bytes of the connection matrix and the extra lines at
      // class- and hash-ordered places all over them, so these are mapped
      // in small stretches, and only those bytes' stretches become
      // resident. The word table is left whole: the dictionary carries its
      // words' classes, so only the user's words are looked up in it.
      const std::string_view matrix = parsed->matrix_bytes();
      const std::string_view extras = parsed->extra_bytes();
      advise_sparse_reads(std::span<const char>(matrix.data(), matrix.size()),
                          kMatrixStretchBytes);
      advise_sparse_reads(std::span<const char>(extras.data(), extras.size()),
                          kExtrasStretchBytes);
    }
    return parsed ? new LatticeModel(std::move(*parsed)) : nullptr;
  }();
  return model;
}

const SymbolCatalogue& system_symbol_catalogue() {
  // Never destroyed: pipe workers may still convert while the process exits.
  static const SymbolCatalogue* const catalogue = [] {
    const SystemDictionary& system = system_dictionary();
    // The prebuilt image carries the catalogue; derive it only otherwise.
    if (system.has_catalogue) return new SymbolCatalogue(system.catalogue);
    return new SymbolCatalogue(std::vector<const ReadingMap*>{
        &system.source(SystemSource::EmojiKaomoji),
        &system.source(SystemSource::MainVocabulary),
        &system.source(SystemSource::CoreVocabulary)});
  }();
  return *catalogue;
}

ConversionContext system_context_with(const UserWords* user_words) {
  const SystemDictionary& system = system_dictionary();
  ConversionContext context;
  for (size_t i = 0; i < kSystemSourceCount; ++i) {
    context.sources[i] = &system.sources[i];
  }
  context.general_index = &system.general;
  context.proper_noun_index = &system.proper_noun;
  context.translation_index = &system.translation;
  context.user_words = user_words;
  context.symbols = &system_symbol_catalogue();
  context.lattice_model = system_lattice_model();
  context.word_classes = &system.word_classes;
  return context;
}

const ConversionContext& system_conversion_context() {
  static const ConversionContext* const context = [] {
    const auto* words = new StoreUserWords(user_dictionary());
    return new ConversionContext(system_context_with(words));
  }();
  return *context;
}

void warm_up_conversion_engine() {
  const ConversionContext& context = system_conversion_context();
  // One pass over the catalogue, as the first emoji palette would make.
  (void)context.symbols->words_of(SymbolClass::EmojiText);
}

}  // namespace TavioIME
