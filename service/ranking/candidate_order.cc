/*
 * Scores the working list, sorts it, and rearranges the sorted result for display. The effective
 * score is a base for the kind of match, plus the stored score, plus a bonus that can depend on
 * the mode; further keys break ties, down to the word's bytes. No state is kept between calls, so
 * the order of calls matters: remove_repeats keeps the earliest copy of a word, which is the
 * best-ranked one only after sorting, and the promotions work by position. interleave_pages builds
 * a new list and leaves its input alone.
 */
#include "service/ranking/candidate_order.h"

#include <algorithm>
#include <limits>
#include <string>

#include "protocol/numbers.h"
#include "service/ranking/word_set.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// Exact user and general words (24000, 20000) start above the prediction bases of 15000 and 10000,
// while exact names and translations (8000) start below them. That gap is why the rearranging
// functions further down exist.
uint32_t ExactBase(CandidateKind kind) {
  switch (kind) {
    case CandidateKind::User:
      return 24000;
    case CandidateKind::Word:
      return 20000;
    case CandidateKind::Translation:
    case CandidateKind::Person:
    case CandidateKind::Place:
    case CandidateKind::Station:
      return 8000;
    case CandidateKind::Compound:
      return 5000;
    case CandidateKind::Latin:
      return 0;
    case CandidateKind::Emoji:
      return 6000;
  }
  // Reached only by a value outside the enumeration; with no default label, the compiler can still
  // warn about a kind missing from the switch.
  return 0;
}

bool IsExactTranslation(const Candidate& c) {
  return c.kind == CandidateKind::Translation &&
         c.match_kind == MatchKind::Exact;
}

}  // namespace

// Names, translations and the rest map one to one. No category yields Latin, which is left for
// text taken from the input.
CandidateKind to_candidate_kind(EntryCategory category) {
  switch (category) {
    case EntryCategory::General:
      return CandidateKind::Word;
    case EntryCategory::PersonName:
      return CandidateKind::Person;
    case EntryCategory::PlaceName:
      return CandidateKind::Place;
    case EntryCategory::StationName:
      return CandidateKind::Station;
    case EntryCategory::Translation:
      return CandidateKind::Translation;
    case EntryCategory::UserWord:
      return CandidateKind::User;
    case EntryCategory::CompoundWord:
      return CandidateKind::Compound;
    case EntryCategory::EmojiKaomoji:
      return CandidateKind::Emoji;
  }
  return CandidateKind::Word;
}

// The kind matters for exact matches and, in predictions, only to set emoji apart. A prefix match
// of a person name therefore gets 15000, more than the 8000 of an exact one.
uint32_t candidate_base(const Candidate& candidate) {
  switch (candidate.match_kind) {
    case MatchKind::Exact:
      return ExactBase(candidate.kind);
    case MatchKind::Prefix:
      return candidate.kind == CandidateKind::Emoji ? 3000 : 15000;
    case MatchKind::Contains:
      return candidate.kind == CandidateKind::Emoji ? 2000 : 10000;
    case MatchKind::Segmented:
      return 5000;
    case MatchKind::Literal:
      return 0;
  }
  return 0;
}

uint32_t kind_bonus(CandidateKind kind, ConversionMode mode) {
  switch (kind) {
    case CandidateKind::User:
      return 30000;
    case CandidateKind::Translation:
      return mode == ConversionMode::TranslationFirst ? 5000 : 1000;
    case CandidateKind::Person:
    case CandidateKind::Place:
    case CandidateKind::Station:
      return mode == ConversionMode::NamesFirst ? 4000 : 2500;
    case CandidateKind::Emoji:
      return 500;
    case CandidateKind::Word:
    case CandidateKind::Compound:
    case CandidateKind::Latin:
      return 0;
  }
  return 0;
}

// Looked at only when effective scores are equal, so it never outweighs a score difference of even
// 1.
int kind_priority(CandidateKind kind) {
  switch (kind) {
    case CandidateKind::User:
      return 6;
    case CandidateKind::Person:
    case CandidateKind::Place:
    case CandidateKind::Station:
      return 5;
    case CandidateKind::Translation:
      return 4;
    case CandidateKind::Word:
      return 3;
    case CandidateKind::Compound:
    case CandidateKind::Emoji:
      return 2;
    case CandidateKind::Latin:
      return 1;
  }
  return 0;
}

// Saturation keeps huge stored scores at the top instead of wrapping round to tiny ones: an exact
// user word stored with 4294967000 reaches 4294967295 at the first addition and stays there after
// the bonus of 30000.
uint32_t effective_score(const Candidate& candidate, ConversionMode mode) {
  return SaturatingAdd(
      SaturatingAdd(candidate_base(candidate), candidate.score),
      kind_bonus(candidate.kind, mode));
}

bool candidate_order(const Candidate& a, const Candidate& b,
                     ConversionMode mode) {
  const uint32_t score_a = effective_score(a, mode);
  const uint32_t score_b = effective_score(b, mode);
  if (score_a != score_b) return score_a > score_b;
  const int priority_a = kind_priority(a.kind);
  const int priority_b = kind_priority(b.kind);
  if (priority_a != priority_b) return priority_a > priority_b;
  // Relies on the numeric order of MatchKind, so reordering that enumeration would change the
  // ranking.
  if (a.match_kind != b.match_kind) return a.match_kind < b.match_kind;
  // Equal effective scores can hide different stored ones, for example when both sums have
  // saturated.
  if (a.score != b.score) return a.score > b.score;
  // By now the kinds may still differ within one priority, such as Person and Place, so both sides
  // are tested before character counts are compared.
  if (a.kind == CandidateKind::Translation &&
      b.kind == CandidateKind::Translation) {
    const size_t chars_a = count_chars(a.word);
    const size_t chars_b = count_chars(b.word);
    if (chars_a != chars_b) return chars_a < chars_b;
  }
  // std::string compares bytes as unsigned values, which for UTF-8 is also code point order.
  return a.word < b.word;
}

void sort_candidates(std::vector<Candidate>* list, ConversionMode mode) {
  if (list->size() < 2) return;
  // The same order as candidate_order, with the first keys worked out once
  // per candidate instead of once per comparison; then the candidates are
  // moved into place.
  struct Keyed {
    uint32_t effective;
    int priority;
    MatchKind match_kind;
    uint32_t score;
    // Points into the caller's list, which must not be resized or reordered until the candidates
    // have been moved out.
    const Candidate* candidate;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list->size());
  for (const Candidate& c : *list) {
    keyed.push_back({effective_score(c, mode), kind_priority(c.kind),
                     c.match_kind, c.score, &c});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [mode](const Keyed& a, const Keyed& b) {
                     // These four tests must repeat the first keys of candidate_order in the same
                     // sequence, or the result would no longer match it. A new key there needs a
                     // place here as well.
                     if (a.effective != b.effective) {
                       return a.effective > b.effective;
                     }
                     if (a.priority != b.priority)
                       return a.priority > b.priority;
                     if (a.match_kind != b.match_kind) {
                       return a.match_kind < b.match_kind;
                     }
                     if (a.score != b.score) return a.score > b.score;
                     // Only a tie on all four cached keys gets here; the full comparison then
                     // settles character count and bytes, at the price of working out the scores
                     // again.
                     return candidate_order(*a.candidate, *b.candidate, mode);
                   });
  std::vector<Candidate> sorted;
  sorted.reserve(list->size());
  for (const Keyed& k : keyed) {
    // The const_cast is allowed because the list itself is not const. Each candidate has exactly
    // one key, so none is moved from twice, and sorting has finished, so no comparison reads an
    // emptied word.
    sorted.push_back(std::move(*const_cast<Candidate*>(k.candidate)));
  }
  *list = std::move(sorted);
}

void remove_repeats(std::vector<Candidate>* list) {
  // Decide first, while the words still sit where the views point, then
  // compact.
  std::vector<bool> keep(list->size());
  {
    WordSet seen(list->size());
    for (size_t i = 0; i < list->size(); ++i) {
      const std::string& word = (*list)[i].word;
      // An empty word short-circuits before the insert, so fillers never enter the set and cannot
      // count as repeats of each other.
      keep[i] = word.empty() || seen.insert(word);
    }
  }
  size_t out = 0;
  for (size_t i = 0; i < list->size(); ++i) {
    if (!keep[i]) continue;
    // Skips moving an element onto itself while nothing has been dropped yet.
    if (out != i) (*list)[out] = std::move((*list)[i]);
    ++out;
  }
  list->resize(out);
}

void promote_translation(std::vector<Candidate>* list) {
  const auto it = std::find_if(list->begin(), list->end(), IsExactTranslation);
  // Position 4 is still on the first page and stays; position 5 is the first place of the second
  // page and moves to 1. Position 0 is left to the best-ranked candidate.
  if (it == list->end() || it - list->begin() < 5) return;
  // Rotating [1, it] brings the translation to 1 and shifts the rest down.
  std::rotate(list->begin() + 1, it, it + 1);
}

// With kana at positions 1 and 2 and the last exact name at 5, the range 1 to 5 is rotated by two:
// the three candidates after the kana move up to 1 to 3 and the kana land at 4 and 5, in their old
// order.
void kana_forms_after_names(std::vector<Candidate>* list, size_t first,
                            size_t count) {
  if (count == 0 || first + count > list->size()) return;
  // The list size stands for no name found. The loop does not stop at the first hit, because the
  // kana must end up behind the last name.
  size_t last_name = list->size();
  for (size_t i = first + count; i < list->size(); ++i) {
    const Candidate& c = (*list)[i];
    if (c.match_kind == MatchKind::Exact &&
        (c.kind == CandidateKind::Person || c.kind == CandidateKind::Place ||
         c.kind == CandidateKind::Station)) {
      last_name = i;
    }
  }
  if (last_name == list->size()) return;
  const auto begin = list->begin() + static_cast<std::ptrdiff_t>(first);
  std::rotate(begin, begin + static_cast<std::ptrdiff_t>(count),
              list->begin() + static_cast<std::ptrdiff_t>(last_name) + 1);
}

// Typed text in a single case, or without ASCII letters, leaves the list alone.
void promote_mixed_case(std::vector<Candidate>* list,
                        std::string_view typed_text) {
  bool has_upper = false;
  bool has_lower = false;
  for (char c : typed_text) {
    has_upper = has_upper || (c >= 'A' && c <= 'Z');
    has_lower = has_lower || (c >= 'a' && c <= 'z');
  }
  if (!has_upper || !has_lower) return;
  const auto latin =
      std::find_if(list->begin(), list->end(), [&](const Candidate& c) {
        return c.kind == CandidateKind::Latin && c.word == typed_text;
      });
  if (latin == list->end()) return;
  // Taken out before the erase, which destroys the element. The translation is looked up only
  // afterwards, since erasing invalidates iterators from that point on and shifts positions.
  Candidate moved = std::move(*latin);
  list->erase(latin);
  const auto translation =
      std::find_if(list->begin(), list->end(), IsExactTranslation);
  const auto where =
      translation == list->end() ? list->begin() : translation + 1;
  list->insert(where, std::move(moved));
}

// Any match kind other than Exact counts as predicted here, so a preferred candidate marked
// Segmented or Literal would move back too.
void exact_preferred_first(std::vector<Candidate>* list,
                           std::initializer_list<CandidateKind> preferred) {
  std::stable_partition(list->begin(), list->end(), [&](const Candidate& c) {
    const bool is_preferred = std::find(preferred.begin(), preferred.end(),
                                        c.kind) != preferred.end();
    return !is_preferred || c.match_kind == MatchKind::Exact;
  });
}

Candidate page_filler() {
  return Candidate{std::string(), 0, MatchKind::Literal, CandidateKind::Word};
}

std::vector<Candidate> interleave_pages(
    const std::vector<Candidate>& list,
    std::initializer_list<CandidateKind> preferred, size_t quota) {
  // A quota of 0 or 5 would leave one side without places at all.
  quota = std::clamp<size_t>(quota, 1, kCandidatesPerReply - 1);
  const size_t rest_quota = kCandidatesPerReply - quota;
  // Both lists hold pointers into the input, in its order, so each side keeps its ranking and
  // candidates are copied only once, into the result.
  std::vector<const Candidate*> preferred_list;
  std::vector<const Candidate*> rest_list;
  for (const Candidate& c : list) {
    const bool is_preferred = std::find(preferred.begin(), preferred.end(),
                                        c.kind) != preferred.end();
    (is_preferred ? preferred_list : rest_list).push_back(&c);
  }
  // Each side is divided by its places per page, rounding up, and the longer need wins. Six
  // preferred with a quota of 4 give (6 + 3) / 4 = 2 pages; the final 1 makes an empty list still
  // yield a page.
  const size_t pages =
      std::max<size_t>({(preferred_list.size() + quota - 1) / quota,
                        (rest_list.size() + rest_quota - 1) / rest_quota, 1});
  std::vector<Candidate> out;
  out.reserve(pages * kCandidatesPerReply);
  size_t next_preferred = 0;
  size_t next_rest = 0;
  for (size_t page = 0; page < pages; ++page) {
    const size_t page_start = out.size();
    // When the preferred run out, their places are not handed to the others: those move up on the
    // page but still take at most rest_quota, and fillers close the gap at the end.
    for (size_t i = 0; i < quota && next_preferred < preferred_list.size();
         ++i) {
      out.push_back(*preferred_list[next_preferred++]);
    }
    for (size_t i = 0; i < rest_quota && next_rest < rest_list.size(); ++i) {
      out.push_back(*rest_list[next_rest++]);
    }
    while (out.size() - page_start < kCandidatesPerReply)
      out.push_back(page_filler());
  }
  return out;
}

}  // namespace TavioIME
