#ifndef TAVIOIME_SERVICE_RANKING_GENERATORS_H_
#define TAVIOIME_SERVICE_RANKING_GENERATORS_H_

// Candidate generators. Each is a pure function of its arguments and the
// dictionaries of the context, never fails and returns a bounded, possibly
// empty list. Candidates made from dictionary entries already carry the
// CandidateKind of the entry's category (to_candidate_kind). Readings are
// hiragana (UTF-8) as romaji_to_kana gives them; the typed text is the input
// without its command letter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/dictionary/dictionary_text.h"
#include "service/ranking/candidate.h"
#include "service/ranking/conversion_context.h"
#include "service/ranking/lattice.h"

namespace TavioIME {

// Trim; an all-ASCII text is lower-cased, any other is folded to hiragana.
[[nodiscard]] std::string normalise_query(std::string_view text);

// The user's entries for the normalised reading, then sources 1-4 exactly.
[[nodiscard]] std::vector<Candidate> lookup_words(const ConversionContext& ctx,
                                                  std::string_view reading);

// Sources 5 and 6 exactly, for the normalised reading.
[[nodiscard]] std::vector<Candidate> lookup_names(const ConversionContext& ctx,
                                                  std::string_view reading);

// Source 7 for normalise_query(a), then for normalise_query(b) if different.
[[nodiscard]] std::vector<Candidate> lookup_translations(
    const ConversionContext& ctx, std::string_view a, std::string_view b);

// The best two distinct conversions of one segment (user dictionary and
// sources 1-6, not normalised), by score, then word bytes.
[[nodiscard]] std::vector<DictionaryEntry> lookup_segment(
    const ConversionContext& ctx, std::string_view segment);

// Translations of the typed text (2000 points more) and of the reading.
[[nodiscard]] std::vector<Candidate> translation_candidates(
    const ConversionContext& ctx, std::string_view typed_text,
    std::string_view reading);

// Prefix and contains hits of the user's index (24 at most) and, for a key
// without ASCII, of the general index; at most 96 in search order.
[[nodiscard]] std::vector<Candidate> predict_words(const ConversionContext& ctx,
                                                   std::string_view reading);

// Proper-noun index hits for a non-empty key without ASCII.
[[nodiscard]] std::vector<Candidate> predict_names(const ConversionContext& ctx,
                                                   std::string_view reading);

// Translation index hits (reading only) for non-ASCII queries.
[[nodiscard]] std::vector<Candidate> predict_translations(
    const ConversionContext& ctx, std::string_view typed_text,
    std::string_view reading);

// Two- and three-segment compounds of a 4-16 character key without ASCII;
// at most 24.
[[nodiscard]] std::vector<Candidate> compound_candidates(
    const ConversionContext& ctx, std::string_view reading);

// The best path (lattice.h) of a 6-128 character key without ASCII letters;
// nothing when it is the key, or holds no word of the dictionaries and is
// not one katakana word that no dictionary lists.
[[nodiscard]] std::optional<std::string> convert_sentence(
    const ConversionContext& ctx, std::string_view reading);

// Up to three best paths of a key without ASCII of at most 128 characters,
// as Segmented Compound candidates scored 1000000000, then 100 less each;
// nothing when the best path holds no dictionary word (only characters
// standing for themselves and katakana guesses) unless it is one katakana
// guess for the whole reading, and no later path that leaves more
// characters unconverted than the best. The plain flow offers
// them when nothing else matched the whole input exactly.
[[nodiscard]] std::vector<Candidate> path_candidates(
    const ConversionContext& ctx, std::string_view reading);

// The best paths (lattice.h) of the normalised reading, as many as
// path_candidates offers; empty when the key is empty, holds an ASCII letter
// or is longer than the lattice converts. convert_sentence and
// path_candidates are sentence_of_paths and candidates_of_paths of it, so a
// request that needs both builds the lattice once.
[[nodiscard]] std::vector<LatticePath> reading_paths(
    const ConversionContext& ctx, std::string_view reading);
// True when convert_sentence may give a sentence for the reading: 6-128
// characters and no ASCII letter once normalised.
[[nodiscard]] bool may_have_sentence(std::string_view reading);
[[nodiscard]] std::optional<std::string> sentence_of_paths(
    const std::vector<LatticePath>& paths, std::string_view reading);
[[nodiscard]] std::vector<Candidate> candidates_of_paths(
    const std::vector<LatticePath>& paths, std::string_view reading);

// The reading in hiragana and in katakana, for a key of hiragana and
// long-vowel marks only (nothing otherwise), as Literal Word candidates
// scored kKanaFormScore and one less: below the exact words of the reading
// and above its predictions, so the kana spellings are found near the top
// of the list rather than after every prediction.
inline constexpr uint32_t kKanaFormScore = 19000;
[[nodiscard]] std::vector<Candidate> kana_form_candidates(
    std::string_view reading);

// lookup_words, then (plain only) the typed Latin text, predictions and
// compounds, then the literal reading.
[[nodiscard]] std::vector<Candidate> base_candidates(
    const ConversionContext& ctx, std::string_view reading,
    std::string_view typed_text, bool plain);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_GENERATORS_H_
