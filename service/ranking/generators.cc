/*
 * Makes scored candidates for a reading from the dictionaries of a ConversionContext: exact
 * lookups, predictions from index searches, compounds joined from segments, and conversions taken
 * from the lattice's best paths. Each generator returns its own list, and base_candidates strings
 * several together without sorting them or removing duplicates between them. Lattice work has two
 * steps: reading_paths finds the paths, then sentence_of_paths and candidates_of_paths judge them,
 * so one set of paths can serve both. The context is read and not changed, and no state is kept
 * between calls.
 */
#include "service/ranking/generators.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <unordered_set>

#include "protocol/numbers.h"
#include "service/dictionary/lookup.h"
#include "service/ranking/lattice.h"
#include "service/ranking/word_set.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// A user search may return 96 hits, as many as a whole prediction list holds; capping them at 24
// leaves at least 72 places for the general index.
constexpr size_t kUserPredictionLimit = 24;
constexpr size_t kPredictionLimit = 96;
constexpr size_t kSegmentLimit = 2;
// Counts compounds before duplicates are removed and so bounds the enumeration; kCompoundLimit
// bounds what is returned.
constexpr size_t kCompoundsMade = 96;
constexpr size_t kCompoundLimit = 24;
constexpr size_t kCompoundMinChars = 4;
constexpr size_t kCompoundMaxChars = 16;
constexpr size_t kSentenceMinChars = 6;
constexpr size_t kSentenceMaxChars = 128;
// Best paths offered for a reading without a word of its own, and their
// scores: high enough to rank above every prediction and compound, the
// user's predictions included.
constexpr size_t kPathCandidates = 3;
// With a step of 100 the three paths score 1000000000, 999999900 and 999999800.
constexpr uint32_t kBestPathScore = 1000000000;
constexpr uint32_t kPathScoreStep = 100;
constexpr uint32_t kTypedTranslationBonus = 2000;
constexpr uint32_t kLatinScore = 800;
constexpr uint32_t kLiteralReadingScore = 700;

Candidate ToCandidate(DictionaryEntry&& entry) {
  return Candidate{std::move(entry.word), entry.score, entry.match_kind,
                   to_candidate_kind(entry.category)};
}

void AppendEntries(std::vector<DictionaryEntry>&& entries,
                   std::vector<Candidate>* out) {
  // Counts blank words too, so the reserve may be slightly larger than needed.
  out->reserve(out->size() + entries.size());
  for (DictionaryEntry& entry : entries) {
    if (!entry.word.empty()) out->push_back(ToCandidate(std::move(entry)));
  }
}

void AppendSource(const ConversionContext& ctx, int source,
                  std::string_view key, std::vector<Candidate>* out) {
  const ReadingMap* map = ctx.source(source);
  if (map == nullptr) return;
  const EntryRange entries = map->find(key);
  out->reserve(out->size() + entries.size());
  for (const EntryView& entry : entries) {
    // An empty stored word would show as a blank entry among the
    // candidates; blanks are reserved for page fillers.
    if (entry.word.empty()) continue;
    // The word is copied out of the dictionary's view, so the candidate owns its text.
    out->push_back(Candidate{std::string(entry.word), entry.score,
                             entry.match_kind,
                             to_candidate_kind(entry.category)});
  }
}

std::vector<DictionaryEntry> UserLookup(const ConversionContext& ctx,
                                        std::string_view key) {
  if (ctx.user_words == nullptr) return {};
  return ctx.user_words->Lookup(key);
}

std::vector<DictionaryEntry> UserSearch(const ConversionContext& ctx,
                                        std::string_view key) {
  if (ctx.user_words == nullptr) return {};
  return ctx.user_words->Search(key);
}

std::vector<DictionaryEntry> SearchIndex(const MergedIndex* index,
                                         std::string_view query,
                                         bool reading_only) {
  if (index == nullptr) return {};
  return search_index(*index, query, reading_only);
}

// The search order of the indexes: lower match kind first, then higher score, then word bytes.
// MergeSearches depends on both of its inputs already being sorted this way.
bool InSearchOrder(const DictionaryEntry& a, const DictionaryEntry& b) {
  if (a.match_kind != b.match_kind) return a.match_kind < b.match_kind;
  if (a.score != b.score) return a.score > b.score;
  return a.word < b.word;
}

// Two search results, each already in search order with one hit per word
// (as search_index returns them), merged into search order; then the first
// hit of each word, at most `limit`.
std::vector<Candidate> MergeSearches(std::vector<DictionaryEntry> first,
                                     std::vector<DictionaryEntry> second,
                                     size_t limit) {
  std::vector<DictionaryEntry> hits;
  if (first.empty() || second.empty()) {
    // A single non-empty list is already in order and needs no merge; if both are empty the result
    // is empty.
    hits = first.empty() ? std::move(second) : std::move(first);
  } else {
    hits.reserve(first.size() + second.size());
    // Stable: of equal hits the first list's stays first.
    std::merge(std::make_move_iterator(first.begin()),
               std::make_move_iterator(first.end()),
               std::make_move_iterator(second.begin()),
               std::make_move_iterator(second.end()), std::back_inserter(hits),
               InSearchOrder);
  }
  std::vector<Candidate> out;
  // Reserved up front, so the views of `seen` into the kept words stay
  // valid (no reallocation moves them).
  out.reserve(std::min(hits.size(), limit));
  WordSet seen(out.capacity());
  for (DictionaryEntry& hit : hits) {
    if (out.size() == limit) break;
    // Checked before the move below, which takes the word out of `hit`. The set then views the
    // copy kept in `out`, not the hit.
    if (seen.contains(hit.word)) continue;
    out.push_back(ToCandidate(std::move(hit)));
    seen.insert(out.back().word);
  }
  return out;
}

// Character boundaries of a key: offsets[i] is where character i starts and
// offsets.back() is the size.
std::vector<size_t> CharOffsets(std::string_view text) {
  std::vector<size_t> offsets;
  // A character takes at least one byte, so this is enough for every offset and the final size.
  // "かな" gives 0, 3, 6.
  offsets.reserve(text.size() + 1);
  size_t pos = 0;
  while (pos < text.size()) {
    offsets.push_back(pos);
    next_char(text, &pos);
  }
  offsets.push_back(text.size());
  return offsets;
}

bool HasAsciiLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

bool AllAsciiLetters(std::string_view text) {
  // The empty check is needed because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// Depth-first enumeration of the segmentations of one key.
class CompoundBuilder {
 public:
  // Keeps a reference to the context and a view of the key, so both must outlive the builder. The
  // key may have at most kCompoundMaxChars characters, which compound_candidates checks, because
  // the segment tables are sized for that.
  CompoundBuilder(const ConversionContext& ctx, std::string_view key)
      : ctx_(ctx),
        key_(key),
        offsets_(CharOffsets(key)),
        chars_(offsets_.size() - 1) {}

  std::vector<Candidate> Build() {
    Enumerate(0);
    // Sorting before the duplicate check means that a word reached through several splits keeps
    // its best score.
    std::stable_sort(made_.begin(), made_.end(),
                     [](const Candidate& a, const Candidate& b) {
                       if (a.score != b.score) return a.score > b.score;
                       return a.word < b.word;
                     });
    std::vector<Candidate> out;
    std::unordered_set<std::string> seen;
    for (Candidate& c : made_) {
      if (out.size() == kCompoundLimit) break;
      // The set takes its own copy of the word, so moving the candidate afterwards is harmless.
      if (seen.insert(c.word).second) out.push_back(std::move(c));
    }
    return out;
  }

 private:
  struct Step {
    // Points into segments_, a fixed array whose slots are filled once, so the pointer stays good
    // while the enumeration goes deeper.
    const std::string* word;
    uint32_t rank;  // 0 for the best conversion of the segment, 1 next
  };

  // The same segment is reached through many paths; look it up once.
  const std::vector<DictionaryEntry>& Segment(size_t start, size_t end) {
    // Start and end both run up to 16, so a row is 17 wide: start 2, end 5 is slot 39, and the
    // largest index, 288, still fits the 289 slots.
    const size_t slot = start * (kCompoundMaxChars + 1) + end;
    if (!looked_up_[slot]) {
      // Set apart from the result, so a segment without entries is not looked up again.
      looked_up_[slot] = true;
      segments_[slot] = lookup_segment(
          ctx_, key_.substr(offsets_[start], offsets_[end] - offsets_[start]));
    }
    return segments_[slot];
  }

  bool Full() const { return made_count_ >= kCompoundsMade; }

  // Extends the current path by one segment starting at `start`. Segments have at least two
  // characters and a compound has two or three of them. Six characters are tried as 2+2+2, 2+4,
  // 3+3 and 4+2, in that order.
  void Enumerate(size_t start) {
    for (size_t end = start + 2; end <= chars_ && !Full(); ++end) {
      // Stopping here would leave one character, too short for a segment.
      if (end == chars_ - 1) continue;
      // A third segment has to reach the end of the key, as no fourth is allowed.
      if (path_.size() == 2 && end != chars_) continue;
      const std::vector<DictionaryEntry>& entries = Segment(start, end);
      if (entries.empty()) continue;
      // The first segment offers its two best words and later ones just their best, so one split
      // yields at most two compounds.
      const size_t take =
          std::min<size_t>(entries.size(), path_.empty() ? 2 : 1);
      for (size_t rank = 0; rank < take && !Full(); ++rank) {
        path_.push_back(Step{&entries[rank].word, static_cast<uint32_t>(rank)});
        if (end < chars_) {
          Enumerate(end);
        } else if (path_.size() >= 2) {
          Make();
        }
        path_.pop_back();
      }
    }
  }

  void Make() {
    std::string joined;
    uint32_t rank_sum = 0;
    for (const Step& step : path_) {
      joined += *step.word;
      rank_sum += step.rank;
    }
    // Every segment came back as its own reading, so nothing was converted. Such a result does not
    // count towards the limit either.
    if (joined == key_) return;
    // Two segments score 950, or 925 with the second-best first word; three segments score 850 or
    // 825.
    const int64_t score = 950 - 25 * static_cast<int64_t>(rank_sum) -
                          100 * (static_cast<int64_t>(path_.size()) - 2);
    made_.push_back(Candidate{
        std::move(joined), static_cast<uint32_t>(std::max<int64_t>(score, 0)),
        MatchKind::Segmented, CandidateKind::Compound});
    ++made_count_;
  }

  const ConversionContext& ctx_;
  std::string_view key_;
  std::vector<size_t> offsets_;
  size_t chars_;
  std::array<bool, (kCompoundMaxChars + 1) * (kCompoundMaxChars + 1)>
      looked_up_{};
  std::array<std::vector<DictionaryEntry>,
             (kCompoundMaxChars + 1) * (kCompoundMaxChars + 1)>
      segments_;
  std::vector<Step> path_;
  std::vector<Candidate> made_;
  size_t made_count_ = 0;
};

}  // namespace

std::string normalise_query(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // Pure ASCII is lowered so that "Kyoto" and "kyoto" share a key; text with any other character
  // takes the kana fold instead.
  if (is_all_ascii(trimmed)) return ascii_lower(trimmed);
  return fold_katakana_to_hiragana(trimmed);
}

std::vector<Candidate> lookup_words(const ConversionContext& ctx,
                                    std::string_view reading) {
  const std::string key = normalise_reading(reading);
  std::vector<Candidate> out;
  // User words go in ahead of the system sources. The list is in source order, not score order,
  // and may hold the same word more than once.
  AppendEntries(UserLookup(ctx, key), &out);
  for (int source = 1; source <= 4; ++source)
    AppendSource(ctx, source, key, &out);
  return out;
}

std::vector<Candidate> lookup_names(const ConversionContext& ctx,
                                    std::string_view reading) {
  const std::string key = normalise_reading(reading);
  std::vector<Candidate> out;
  AppendSource(ctx, 5, key, &out);
  AppendSource(ctx, 6, key, &out);
  return out;
}

std::vector<Candidate> lookup_translations(const ConversionContext& ctx,
                                           std::string_view a,
                                           std::string_view b) {
  const std::string key_a = normalise_query(a);
  std::vector<Candidate> out;
  AppendSource(ctx, 7, key_a, &out);
  const std::string key_b = normalise_query(b);
  // Equal keys would append the same entries twice.
  if (key_b != key_a) AppendSource(ctx, 7, key_b, &out);
  return out;
}

// Returns at most two distinct words, best first. The segment is looked up exactly as given, so
// callers pass text that is already normalised.
std::vector<DictionaryEntry> lookup_segment(const ConversionContext& ctx,
                                            std::string_view segment) {
  // Only the best two distinct words are wanted, so instead of merging and
  // sorting every entry, keep the two best under (score descending, word
  // ascending). Of two entries of one word the first met stays at equal
  // score, as a stable sort of the merged list would keep it.
  const std::vector<DictionaryEntry> user = UserLookup(ctx, segment);
  EntryView best[kSegmentLimit];
  size_t found = 0;
  const auto better = [](const EntryView& a, const EntryView& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.word < b.word;
  };
  const auto consider = [&](const EntryView& entry) {
    // A segment converted to an empty word would drop text from a sentence.
    if (entry.word.empty()) return;
    if (found == 0) {
      best[0] = entry;
      found = 1;
    } else if (entry.word == best[0].word) {
      // A better entry for the same word replaces it in place, so one word cannot fill both
      // places.
      if (better(entry, best[0])) best[0] = entry;
    } else if (better(entry, best[0])) {
      // If the second place held a weaker entry of this same word, the shift drops it: with A 10
      // and B 8 kept, B 12 leaves B 12 and A 10.
      best[1] = best[0];
      best[0] = entry;
      found = 2;
    } else if (found == 1 || better(entry, best[1])) {
      best[1] = entry;
      found = 2;
    }
  };
  for (const DictionaryEntry& entry : user) {
    consider(
        EntryView{entry.word, entry.score, entry.match_kind, entry.category});
  }
  // Stops at source 6, so translations do not become parts of compounds.
  for (int source = 1; source <= 6; ++source) {
    const ReadingMap* map = ctx.source(source);
    if (map == nullptr) continue;
    for (const EntryView& entry : map->find(segment)) consider(entry);
  }
  std::vector<DictionaryEntry> out;
  out.reserve(found);
  for (size_t i = 0; i < found; ++i) out.push_back(best[i].to_entry());
  return out;
}

std::vector<Candidate> translation_candidates(const ConversionContext& ctx,
                                              std::string_view typed_text,
                                              std::string_view reading) {
  // Passing the typed text twice makes the two keys equal, so a single lookup is done. The bonus
  // below lifts these hits over those found through the reading.
  std::vector<Candidate> out = lookup_translations(ctx, typed_text, typed_text);
  for (Candidate& c : out)
    c.score = SaturatingAdd(c.score, kTypedTranslationBonus);
  if (reading != typed_text) {
    std::vector<Candidate> more = lookup_translations(ctx, reading, reading);
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  }
  return out;
}

std::vector<Candidate> predict_words(const ConversionContext& ctx,
                                     std::string_view reading) {
  const std::string key = normalise_reading(reading);
  if (key.empty()) return {};
  std::vector<DictionaryEntry> user = UserSearch(ctx, key);
  // Search returns its hits best first, so cutting the tail keeps the best ones.
  if (user.size() > kUserPredictionLimit) user.resize(kUserPredictionLimit);
  std::vector<DictionaryEntry> general;
  // A key with ASCII in it is searched in the user's words alone.
  if (!has_ascii_byte(key))
    general = SearchIndex(ctx.general_index, key, false);
  return MergeSearches(std::move(user), std::move(general), kPredictionLimit);
}

std::vector<Candidate> predict_names(const ConversionContext& ctx,
                                     std::string_view reading) {
  const std::string key = normalise_reading(reading);
  // An empty or partly ASCII key gets no name predictions, whereas predict_words would still ask
  // the user's words for the latter.
  if (key.empty() || has_ascii_byte(key)) return {};
  std::vector<Candidate> out;
  AppendEntries(SearchIndex(ctx.proper_noun_index, key, false), &out);
  return out;
}

std::vector<Candidate> predict_translations(const ConversionContext& ctx,
                                            std::string_view typed_text,
                                            std::string_view reading) {
  const std::string first = normalise_query(typed_text);
  // The typed text decides: if it contains ASCII, nothing is predicted even when the reading is
  // pure kana.
  if (first.empty() || has_ascii_byte(first)) return {};
  std::vector<DictionaryEntry> hits =
      SearchIndex(ctx.translation_index, first, true);
  const std::string second = normalise_query(reading);
  std::vector<DictionaryEntry> more;
  // The reading is searched as well when it normalises to something else; a word found by both
  // searches is kept once by the merge.
  if (second != first && !second.empty() && !has_ascii_byte(second)) {
    more = SearchIndex(ctx.translation_index, second, true);
  }
  return MergeSearches(std::move(hits), std::move(more), kPredictionLimit);
}

std::vector<Candidate> compound_candidates(const ConversionContext& ctx,
                                           std::string_view reading) {
  const std::string key = normalise_reading(reading);
  const size_t chars = count_chars(key);
  // Four characters are the least that two segments need; the upper bound is what
  // CompoundBuilder's tables can index.
  if (chars < kCompoundMinChars || chars > kCompoundMaxChars ||
      has_ascii_byte(key)) {
    return {};
  }
  return CompoundBuilder(ctx, key).Build();
}

std::vector<LatticePath> reading_paths(const ConversionContext& ctx,
                                       std::string_view reading) {
  const std::string key = normalise_reading(reading);
  // Letters are turned away but digits and other ASCII signs pass, so a sentence may contain them.
  // candidates_of_paths is stricter and refuses any ASCII.
  if (key.empty() || HasAsciiLetter(key)) return {};
  return best_paths(ctx, key, kPathCandidates);
}

bool may_have_sentence(std::string_view reading) {
  const std::string key = normalise_reading(reading);
  // Length is counted in characters of the normalised key, not bytes: 6 to 128 are accepted.
  const size_t chars = count_chars(key);
  return !HasAsciiLetter(key) && chars >= kSentenceMinChars &&
         chars <= kSentenceMaxChars;
}

// `paths` must come from reading_paths for the same reading, best first, because the first path is
// compared with this reading's key.
std::optional<std::string> sentence_of_paths(
    const std::vector<LatticePath>& paths, std::string_view reading) {
  if (!may_have_sentence(reading)) return std::nullopt;
  const std::string key = normalise_reading(reading);
  // A best path equal to the key converted nothing, so there is no sentence to offer.
  if (paths.empty() || paths.front().text == key) return std::nullopt;
  const LatticePath& best = paths.front();
  // Made of words, or one katakana word no dictionary lists (へっせんべるく
  // as ヘッセンベルク), not of characters standing for themselves.
  if (best.dictionary_words == 0 && !(best.words == 1 && best.guesses == 1)) {
    return std::nullopt;
  }
  return best.text;
}

std::vector<Candidate> candidates_of_paths(
    const std::vector<LatticePath>& paths, std::string_view reading) {
  const std::string key = normalise_reading(reading);
  if (key.empty() || has_ascii_byte(key)) return {};
  // A reading read as one katakana word that no dictionary lists (おっしあ
  // as オッシア) is offered too: that is what such a reading usually is.
  const bool one_guess =
      !paths.empty() && paths.front().words == 1 && paths.front().guesses == 1;
  if (paths.empty() || (paths.front().dictionary_words == 0 && !one_guess))
    return {};
  std::vector<Candidate> out;
  uint32_t score = kBestPathScore;
  // Later paths that leave more of the reading unconverted than the best
  // one are not worth a place.
  const size_t stand_ins = paths.front().words -
                           paths.front().dictionary_words -
                           paths.front().guesses;
  for (const LatticePath& path : paths) {
    if (path.words - path.dictionary_words - path.guesses > stand_ins) continue;
    out.push_back(Candidate{path.text, score, MatchKind::Segmented,
                            CandidateKind::Compound});
    // Lowered just for paths that are kept, so skipped ones leave no gap in the scores.
    score -= kPathScoreStep;
  }
  return out;
}

std::optional<std::string> convert_sentence(const ConversionContext& ctx,
                                            std::string_view reading) {
  // Tested before the lattice runs, so readings of unsuitable length cost no path search.
  if (!may_have_sentence(reading)) return std::nullopt;
  return sentence_of_paths(reading_paths(ctx, reading), reading);
}

std::vector<Candidate> path_candidates(const ConversionContext& ctx,
                                       std::string_view reading) {
  const std::string key = normalise_reading(reading);
  // candidates_of_paths makes the same test, but reading_paths would first search a key with
  // digits for nothing.
  if (key.empty() || has_ascii_byte(key)) return {};
  return candidates_of_paths(reading_paths(ctx, reading), reading);
}

// Offers a kana reading as it stands and in katakana: かな gives かな and, one point lower, カナ.
std::vector<Candidate> kana_form_candidates(std::string_view reading) {
  const std::string key = normalise_reading(reading);
  if (key.empty()) return {};
  size_t pos = 0;
  while (pos < key.size()) {
    const char32_t c = next_char(key, &pos);
    // One other character, such as a digit or a kanji, rules out both forms.
    if (!is_hiragana(c) && c != kLongVowelMark) return {};
  }
  std::vector<Candidate> out;
  std::string katakana = fold_hiragana_to_katakana(key);
  out.push_back(
      Candidate{key, kKanaFormScore, MatchKind::Literal, CandidateKind::Word});
  // A reading of long-vowel marks only is its own katakana.
  if (katakana != key) {
    out.push_back(Candidate{std::move(katakana), kKanaFormScore - 1,
                            MatchKind::Literal, CandidateKind::Word});
  }
  return out;
}

// Gathers dictionary words and the literal text; `plain` adds the typed Latin text, predictions
// and compounds. The order of the list is the order of these steps, so callers have to rank it.
std::vector<Candidate> base_candidates(const ConversionContext& ctx,
                                       std::string_view reading,
                                       std::string_view typed_text,
                                       bool plain) {
  std::vector<Candidate> out = lookup_words(ctx, reading);
  bool latin_added = false;
  if (plain) {
    if (AllAsciiLetters(typed_text)) {
      out.push_back(Candidate{std::string(typed_text), kLatinScore,
                              MatchKind::Literal, CandidateKind::Latin});
      latin_added = true;
    }
    std::vector<Candidate> predictions = predict_words(ctx, reading);
    out.insert(out.end(), std::make_move_iterator(predictions.begin()),
               std::make_move_iterator(predictions.end()));
    std::vector<Candidate> compounds = compound_candidates(ctx, reading);
    out.insert(out.end(), std::make_move_iterator(compounds.begin()),
               std::make_move_iterator(compounds.end()));
  }
  // A reading that still holds letters is not fully kana, so what the user typed is offered in its
  // place.
  const std::string_view literal =
      HasAsciiLetter(reading) ? typed_text : reading;
  // Typed "abc" with reading "abc" is already present as Latin at 800 when `plain` is set, so a
  // second copy at 700 is left out. Typed "kyoto" with reading きょうと gives both texts.
  if (!(latin_added && literal == typed_text) && !literal.empty()) {
    out.push_back(Candidate{std::string(literal), kLiteralReadingScore,
                            MatchKind::Literal, CandidateKind::Word});
  }
  return out;
}

}  // namespace TavioIME
