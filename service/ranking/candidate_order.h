#ifndef TAVIOIME_SERVICE_RANKING_CANDIDATE_ORDER_H_
#define TAVIOIME_SERVICE_RANKING_CANDIDATE_ORDER_H_

// Ordering of the working list and the per-mode arrangements that follow it.
// Scores are unsigned 32-bit and every addition saturates at 4294967295.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "protocol/wire_format.h"
#include "service/ranking/candidate.h"

namespace TavioIME {

// Base by match kind (and, for exact matches, by kind) of a candidate.
[[nodiscard]] uint32_t candidate_base(const Candidate& candidate);

// Kind bonus under a mode: User 30000, Translation 5000 in TranslationFirst
// and 1000 otherwise, names 4000 in NamesFirst and 2500 otherwise, Emoji 500.
[[nodiscard]] uint32_t kind_bonus(CandidateKind kind, ConversionMode mode);

// Tie-break priority of a kind (User 6 ... Latin 1); higher goes first.
[[nodiscard]] int kind_priority(CandidateKind kind);

// (base + score) + bonus, each step saturating.
[[nodiscard]] uint32_t effective_score(const Candidate& candidate,
                                       ConversionMode mode);

// True when a goes before b: effective score, kind priority, match kind
// (lower first), stored score, character count (translations only), word
// bytes. A strict weak ordering in which only equal words are equivalent.
[[nodiscard]] bool candidate_order(const Candidate& a, const Candidate& b,
                                   ConversionMode mode);

// Stable sort with candidate_order.
void sort_candidates(std::vector<Candidate>* list, ConversionMode mode);

// Keeps the first occurrence of every word; empty words (page fillers) are
// always kept.
void remove_repeats(std::vector<Candidate>* list);

// Moves the first exact translation to position 1 when it sits at position 5
// or later, so a translation is always reachable on the first page.
void promote_translation(std::vector<Candidate>* list);

// Moves the candidates at [first, first + count) (the reading's kana
// spellings) to just after the last exact name (Person, Place, Station) when
// one comes later: the names of what was typed are its conversions and go
// before its kana, though their base puts them below predictions.
void kana_forms_after_names(std::vector<Candidate>* list, size_t first,
                            size_t count);

// When the typed text mixes ASCII capitals and lower-case letters (iPhone),
// moves the typed-Latin candidate to just after the first exact translation,
// or to the top when there is none.
void promote_mixed_case(std::vector<Candidate>* list,
                        std::string_view typed_text);

// Moves the predicted (prefix and contains) candidates of the preferred
// kinds behind every other candidate, keeping all other order. Applied
// before interleave_pages, it puts the exact names (or translations) of what
// was typed ahead of longer names that merely begin with or contain it:
// prediction bases (15000, 10000) are far above the exact base of names and
// translations (8000), so by score alone "vtanaka" would list 田中駅 and
// dozens of longer names before 田中.
void exact_preferred_first(std::vector<Candidate>* list,
                           std::initializer_list<CandidateKind> preferred);

// A page filler: empty word, score 0, Literal, Word.
[[nodiscard]] Candidate page_filler();

// Lays the list out in pages of five, reserving `quota` places at the top of
// every page for candidates of a preferred kind and filling short pages with
// page fillers. The result is a non-zero multiple of five long.
[[nodiscard]] std::vector<Candidate> interleave_pages(
    const std::vector<Candidate>& list,
    std::initializer_list<CandidateKind> preferred, size_t quota);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_CANDIDATE_ORDER_H_
