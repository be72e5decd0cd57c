#ifndef TAVIOIME_SERVICE_RANKING_LATTICE_H_
#define TAVIOIME_SERVICE_RANKING_LATTICE_H_

// Conversion of a whole reading as the cheapest path through a lattice of
// words. Every word the dictionaries file under a span of the reading is a
// node (the user's words, system sources 1-3 and the model's function words,
// endings and stems); a path from the start to the end of the reading costs
// the sum of its words' costs and of the connection costs between
// neighbours (LatticeModel). Each single character is also a node of its
// own, at a high cost, so every reading has a path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/ranking/conversion_context.h"

namespace TavioIME {

// Longest reading the lattice converts, in characters.
inline constexpr size_t kLatticeMaxChars = 128;
// Longest span one word covers, in characters.
inline constexpr size_t kLatticeMaxWordChars = 16;

struct LatticePath {
  std::string text;  // the words joined
  int64_t cost = 0;  // lower is better
  size_t words = 0;  // nodes on the path
  // Nodes that are words of a dictionary: not characters standing for
  // themselves, nor kana read as a katakana word that no dictionary lists.
  size_t dictionary_words = 0;
  size_t guesses = 0;  // kana read as a katakana word no dictionary lists
  // Hundredths of a nat: how much likelier the kana of the guesses are as
  // katakana words than as kanji words' readings (0 without guesses).
  int64_t guess_kana_score = 0;
};

// The `count` cheapest paths with distinct texts for `key` (a normalised
// reading), cheapest first; empty for an empty key, a key longer than
// kLatticeMaxChars or a count of 0. Without a model (ctx.lattice_model
// null) every word costs by its place in its reading and connections cost
// nothing, so fewer, better-ranked words win.
[[nodiscard]] std::vector<LatticePath> best_paths(const ConversionContext& ctx,
                                                  std::string_view key,
                                                  size_t count);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_LATTICE_H_
