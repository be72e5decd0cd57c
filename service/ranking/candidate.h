#ifndef TAVIOIME_SERVICE_RANKING_CANDIDATE_H_
#define TAVIOIME_SERVICE_RANKING_CANDIDATE_H_

// The record that flows through the conversion engine, and the small
// enumerations that steer it. All text is UTF-8.

#include <cstdint>
#include <string>

#include "service/dictionary/dictionary_text.h"

namespace TavioIME {

// What a candidate is. Decides its base score, bonus, tie-break priority and
// display label.
enum class CandidateKind : uint8_t {
  User = 0,
  Word = 1,
  Translation = 2,
  Person = 3,
  Place = 4,
  Station = 5,
  Compound = 6,
  Latin = 7,  // only the typed Latin text itself
  Emoji = 8,
};

// Chosen from the first byte of the input: "q" translations first, "v" names
// first, anything else plain.
enum class ConversionMode : uint8_t {
  Plain = 0,
  TranslationFirst = 1,
  NamesFirst = 2,
};

// The class of a command word, or of a candidate text.
enum class SymbolClass : uint8_t {
  EmojiText = 0,
  KaomojiText = 1,
  SymbolText = 2,
  OtherText = 3,
};

struct Candidate {
  std::string word;    // shown and committed; empty for page fillers
  uint32_t score = 0;  // stored priority, higher is better
  // Exact, Prefix and Contains from the dictionaries; Segmented for
  // compounds; Literal for text made from the input and for page fillers.
  MatchKind match_kind = MatchKind::Exact;
  CandidateKind kind = CandidateKind::Word;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// The kind a dictionary entry of this category becomes when it joins the
// working list. Values outside the enumeration map to Word.
[[nodiscard]] CandidateKind to_candidate_kind(EntryCategory category);

}  // namespace TavioIME

#endif  // TAVIOIME_SERVICE_RANKING_CANDIDATE_H_
