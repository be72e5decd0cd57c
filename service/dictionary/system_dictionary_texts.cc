// The dictionary texts linked into tests and benchmarks.

#include "service/dictionary/embedded_texts.h"
#include "service/dictionary/system_dictionary.h"

namespace TavioIME {

const SystemDictionaryTexts& embedded_dictionary_texts() {
  // Built once, on the first call; concurrent first callers wait for it.
  static const SystemDictionaryTexts texts = [] {
    SystemDictionaryTexts out;
    // An entry with source 0 ends the table.
    for (const EmbeddedText* t = kEmbeddedTexts; t->source != 0; ++t) {
      // Sources count from 1, so source 1 fills slot 0.
      out[static_cast<size_t>(t->source) - 1].emplace_back(
          t->begin, static_cast<size_t>(t->end - t->begin));
    }
    return out;
  }();
  return texts;
}

}  // namespace TavioIME
