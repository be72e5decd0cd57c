#ifndef TAVIOIME_SERVICE_RANKING_RANKING_H_
#define TAVIOIME_SERVICE_RANKING_RANKING_H_

// The two operations of the conversion engine. Input is the request payload
// as received (UTF-8, at most 4096 bytes on the wire, not modified); output
// is UTF-8. Neither fails or keeps state between calls; both are safe to call
// from many threads at once.

#include <string>
#include <string_view>
#include <vector>

#include "service/ranking/candidate.h"
#include "service/ranking/candidate_list.h"
#include "service/ranking/conversion_context.h"

namespace TavioIME {

// "q" + text converts with translations first, "v" + text with names first
// (the letter is dropped from the typed text); anything else converts plain.
struct ConversionInput {
  ConversionMode mode = ConversionMode::Plain;
  std::string_view typed_text;  // a view into the input
};
[[nodiscard]] ConversionInput choose_conversion_mode(std::string_view input);

// The palette of a command word: dictionary words found for the canonical
// command, the input and the input without its "v", best first, then every
// catalogue entry of the class; palette-class texts carry the class label.
// No empty text, no word twice.
[[nodiscard]] std::vector<std::string> special_input_list(
    const ConversionContext& ctx, std::string_view input,
    SymbolClass symbol_class);
// The same list, its catalogue part labelled as it is read (it views the
// catalogue of `ctx`).
[[nodiscard]] CandidateList special_input_candidates(
    const ConversionContext& ctx, std::string_view input,
    SymbolClass symbol_class);

// The full ordered list of display texts, best first. Empty texts are page
// fillers and must be sent as empty entries. Empty for an empty input.
[[nodiscard]] std::vector<std::string> rank_candidates(
    const ConversionContext& ctx, std::string_view input);
// The same list, made into display texts as it is read (it may view the
// catalogue of `ctx`).
[[nodiscard]] CandidateList rank_candidate_list(const ConversionContext& ctx,
                                                std::string_view input);

// The text to insert when the user commits without choosing: a palette's
// first entry without its label, the kana of a "q"/"v" input, and for plain
// input the sentence conversion when the list is short and holds it, else
// the kana reading. Possibly empty.
[[nodiscard]] std::string default_commit(const ConversionContext& ctx,
                                         std::string_view input);

// The same against system_conversion_context().
[[nodiscard]] std::vector<std::string> rank_candidates(std::string_view input);
[[nodiscard]] std::string default_commit(std::string_view input);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_RANKING_H_
