#include "service/ranking/ranking.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <unordered_set>

#include "service/ranking/candidate_list.h"
#include "service/ranking/candidate_order.h"
#include "service/ranking/candidate_text.h"
#include "service/ranking/generators.h"
#include "service/ranking/symbol_catalogue.h"
#include "service/ranking/word_set.h"
#include "service/romaji/romaji.h"
#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// A plain list with more display texts than this is long enough already and
// gets no extras; a default commit trusts the sentence only in a list this
// short.
constexpr size_t kShortListTexts = 9;
// Readings of more non-space characters than this get the extras.
constexpr size_t kLongReadingChars = 5;
constexpr size_t kNamesQuota = 4;
constexpr size_t kTranslationsQuota = 3;

void Append(std::vector<Candidate> more, std::vector<Candidate>* list) {
  list->insert(list->end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
}

size_t CountNonSpaceChars(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(next_char(text, &pos))) ++count;
  }
  return count;
}

bool HasAsciiLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// Whether a plain list of `shown` non-empty texts for `reading` is short and
// its reading long enough for the extras below.
bool MayGetExtras(std::string_view reading, size_t shown) {
  return shown <= kShortListTexts &&
         CountNonSpaceChars(reading) > kLongReadingChars &&
         !HasAsciiLetter(reading);
}

// The reading's katakana spelling among its kana forms
// (kana_form_candidates), or an empty text. It is the reading again in
// another script, not one more conversion, so it never counts towards a
// list's length.
std::string OwnKatakana(const std::vector<Candidate>& kana_forms) {
  return kana_forms.size() == 2 ? kana_forms[1].word : std::string();
}
std::string OwnKatakana(std::string_view reading) {
  return OwnKatakana(kana_form_candidates(reading));
}

// Whether a non-empty text counts towards a list's length.
bool CountsTowardsLength(std::string_view text, std::string_view own_katakana) {
  return own_katakana.empty() || text != own_katakana;
}

size_t CountTexts(const std::vector<std::string>& texts,
                  std::string_view own_katakana, bool with_empty) {
  return static_cast<size_t>(
      std::count_if(texts.begin(), texts.end(), [&](const std::string& text) {
        if (text.empty()) return with_empty;
        return CountsTowardsLength(text, own_katakana);
      }));
}

// The sentence conversion, the kana and the romaji form of a long plain
// reading, placed before the other candidates; nullopt when the reading does
// not qualify or no extra is left. The Japanese texts come first: what Space
// takes from the top of the list must be a conversion, never the romaji.
std::optional<std::vector<std::string>> LongInputExtras(
    std::string_view reading, std::string_view own_katakana,
    const std::vector<std::string>& display,
    const std::function<std::optional<std::string>()>& sentence) {
  const size_t shown = CountTexts(display, own_katakana, false);
  if (!MayGetExtras(reading, shown)) return std::nullopt;

  std::vector<std::string> extras;
  const auto keep = [&](std::string text) {
    if (text.empty()) return;
    if (std::find(extras.begin(), extras.end(), text) != extras.end()) return;
    extras.push_back(std::move(text));
  };
  keep(sentence().value_or(std::string()));
  keep(std::string(reading));
  keep(kana_to_romaji(reading));
  if (extras.empty()) return std::nullopt;

  std::unordered_set<std::string> seen(extras.begin(), extras.end());
  std::vector<std::string> result = extras;
  result.reserve(extras.size() + display.size());
  for (const std::string& text : display) {
    if (text.empty()) {
      result.push_back(text);
    } else if (seen.insert(text).second) {
      result.push_back(text);
    }
  }
  return result;
}

// The reading's kana spellings (`forms`, from kana_form_candidates), which
// stand together once sorted, behind the exact names of the reading.
void KanaFormsAfterNames(std::vector<Candidate>* list,
                         const std::vector<Candidate>& forms) {
  if (forms.empty()) return;
  const auto is_form = [](const Candidate& c, const Candidate& form) {
    return c.match_kind == MatchKind::Literal && c.score == form.score &&
           c.word == form.word;
  };
  const auto at = std::find_if(
      list->begin(), list->end(),
      [&](const Candidate& c) { return is_form(c, forms.front()); });
  if (at == list->end()) return;
  const size_t first = static_cast<size_t>(at - list->begin());
  const size_t count = forms.size() == 2 && first + 1 < list->size() &&
                               is_form((*list)[first + 1], forms[1])
                           ? 2
                           : 1;
  kana_forms_after_names(list, first, count);
}

// A name of a person or place, or a translation: not a word of the reading.
// A reading whose only exact entries are such (うえの: 上野; だんの: 団野)
// is most often a word and a particle (上の) typed together.
bool IsNameOrTranslation(const Candidate& c) {
  switch (c.kind) {
    case CandidateKind::Translation:
    case CandidateKind::Person:
    case CandidateKind::Place:
    case CandidateKind::Station:
      return true;
    default:
      return false;
  }
}

// The best path reads the whole reading as one katakana word whose kana look
// foreign: a reading whose only entries are names and looks so is most often
// a loanword or a foreign place name (あらびあ: アラビア, not the old
// spelling 亜拉毘亜 nor a longer word that begins so).
bool ForeignWordOfNames(const std::vector<LatticePath>& paths) {
  return !paths.empty() && paths.front().words == 1 &&
         paths.front().guesses == 1 && paths.front().guess_kana_score > 0;
}

// Ends in a case or topic particle that ends few names (の of 上の ends
// many, 野, but a name typed alone is seldom followed by nothing else; か
// and や end too many names, たなか, to count).
bool EndsInParticle(std::string_view text) {
  constexpr std::u32string_view kParticles = U"のをにはがでとへも";
  return kParticles.find(last_char(text)) != std::u32string_view::npos;
}

std::vector<std::string> Annotate(std::vector<Candidate> list) {
  std::vector<std::string> display;
  display.reserve(list.size());
  for (Candidate& c : list) display.push_back(annotate(std::move(c)));
  return display;
}

}  // namespace

ConversionInput choose_conversion_mode(std::string_view input) {
  if (!input.empty() && input.front() == 'q') {
    return {ConversionMode::TranslationFirst, input.substr(1)};
  }
  if (!input.empty() && input.front() == 'v') {
    return {ConversionMode::NamesFirst, input.substr(1)};
  }
  return {ConversionMode::Plain, input};
}

CandidateList special_input_candidates(const ConversionContext& ctx,
                                       std::string_view input,
                                       SymbolClass symbol_class) {
  const std::string_view without_v =
      !input.empty() && input.front() == 'v' ? input.substr(1) : input;
  const std::string_view queries[] = {canonical_command(symbol_class), input,
                                      without_v};
  std::vector<Candidate> list;
  for (std::string_view query : queries) {
    const std::string reading = romaji_to_kana(query);
    Append(lookup_words(ctx, reading), &list);
    Append(lookup_names(ctx, reading), &list);
  }
  sort_candidates(&list, ConversionMode::Plain);

  const std::string_view label = class_label(symbol_class);
  std::vector<std::string> out;
  // Views into `list` and the catalogue, neither of which changes below.
  WordSet seen(list.size() + 64);
  for (const Candidate& c : list) {
    if (c.word.empty() || !seen.insert(c.word)) continue;
    out.push_back(classify_text(c.word) == symbol_class
                      ? labelled_text(label, c.word)
                      : annotate(c));
  }
  if (ctx.symbols == nullptr) return CandidateList(std::move(out));
  // The catalogue part is kept as positions: a page labels five of them.
  std::vector<uint32_t> positions;
  const auto entries = ctx.symbols->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    const CatalogueEntry e = entries[i];
    // The catalogue holds each word once, so only the dictionary part's
    // words can repeat here.
    if (e.symbol_class != symbol_class || seen.contains(e.entry.word)) {
      continue;
    }
    positions.push_back(static_cast<uint32_t>(i));
  }
  return CandidateList::WithCatalogue(std::move(out), *ctx.symbols, label,
                                      std::move(positions));
}

std::vector<std::string> special_input_list(const ConversionContext& ctx,
                                            std::string_view input,
                                            SymbolClass symbol_class) {
  return special_input_candidates(ctx, input, symbol_class).texts();
}

namespace {

// rank_candidates; in *sentence (when given) the sentence conversion of a
// plain input's reading, from the same lattice as its best-path candidates.
CandidateList Rank(const ConversionContext& ctx, std::string_view input,
                   std::optional<std::string>* sentence) {
  if (input.empty()) return {};
  const SymbolClass command = classify_command(input);
  if (command != SymbolClass::OtherText) {
    return special_input_candidates(ctx, input, command);
  }

  const auto [mode, typed_text] = choose_conversion_mode(input);
  const std::string reading = romaji_to_kana(typed_text);

  // The lattice of a plain reading, built at most once per request.
  std::optional<std::vector<LatticePath>> paths;
  const auto lattice = [&]() -> const std::vector<LatticePath>& {
    if (!paths) paths = reading_paths(ctx, reading);
    return *paths;
  };
  const auto plain_sentence = [&]() -> std::optional<std::string> {
    if (!may_have_sentence(reading)) return std::nullopt;
    return sentence_of_paths(lattice(), reading);
  };
  if (sentence != nullptr && mode == ConversionMode::Plain) {
    *sentence = plain_sentence();
  }

  const bool help = is_help_input(typed_text, reading);
  std::vector<Candidate> list;
  // The reading's kana spellings, for a plain input only.
  std::vector<Candidate> kana_forms;
  switch (mode) {
    case ConversionMode::Plain:
      kana_forms = kana_form_candidates(reading);
      Append(base_candidates(ctx, reading, typed_text, true), &list);
      Append(translation_candidates(ctx, typed_text, reading), &list);
      Append(lookup_names(ctx, reading), &list);
      // The help word keeps its own pages, and a typed word of another
      // language (hello) its translation first. Any other reading gets its
      // kana spellings right after its words, and, with no word for the
      // whole input, the best conversions of its parts before every name,
      // prediction and compound. A translation of the reading (まーきんぐ:
      // marking) does not count as a word: Space must give Japanese. A
      // reading with names goes before them only as words that end in a
      // particle (上の for うえの, not 棚か for たなか nor コダイラ for
      // こだいら): a name typed alone is its own best guess, unless the
      // whole reading reads as one katakana word that looks foreign
      // (ForeignWordOfNames).
      if (help || !lookup_translations(ctx, typed_text, typed_text).empty()) {
        break;
      }
      Append(kana_forms, &list);
      if (std::none_of(list.begin(), list.end(), [](const Candidate& c) {
            return c.match_kind == MatchKind::Exact && !IsNameOrTranslation(c);
          })) {
        const bool names =
            std::any_of(list.begin(), list.end(), [](const Candidate& c) {
              return c.match_kind == MatchKind::Exact &&
                     c.kind != CandidateKind::Translation;
            });
        const std::vector<LatticePath>& paths = lattice();
        if (!names ||
            (!paths.empty() && paths.front().guesses == 0 &&
             EndsInParticle(paths.front().text)) ||
            ForeignWordOfNames(paths)) {
          Append(candidates_of_paths(paths, reading), &list);
        }
      }
      break;
    case ConversionMode::TranslationFirst:
      Append(translation_candidates(ctx, typed_text, reading), &list);
      Append(predict_translations(ctx, typed_text, reading), &list);
      Append(base_candidates(ctx, reading, typed_text, false), &list);
      break;
    case ConversionMode::NamesFirst:
      Append(lookup_names(ctx, reading), &list);
      Append(predict_names(ctx, reading), &list);
      Append(base_candidates(ctx, reading, typed_text, false), &list);
      break;
  }
  sort_candidates(&list, mode);
  remove_repeats(&list);

  switch (mode) {
    case ConversionMode::NamesFirst: {
      const std::initializer_list<CandidateKind> kNames = {
          CandidateKind::Person, CandidateKind::Place, CandidateKind::Station};
      exact_preferred_first(&list, kNames);
      return CandidateList::Annotated(
          interleave_pages(list, kNames, kNamesQuota));
    }
    case ConversionMode::TranslationFirst:
      exact_preferred_first(&list, {CandidateKind::Translation});
      return CandidateList::Annotated(interleave_pages(
          list, {CandidateKind::Translation}, kTranslationsQuota));
    case ConversionMode::Plain:
      break;
  }
  KanaFormsAfterNames(&list, kana_forms);
  promote_translation(&list);
  promote_mixed_case(&list, typed_text);
  // The extras and the help pages need every display text (only empty
  // words give empty texts); any other list is annotated page by page.
  // Counted as LongInputExtras counts the display texts, without the
  // reading's own katakana spelling.
  const std::string own_katakana = OwnKatakana(kana_forms);
  const size_t shown = static_cast<size_t>(
      std::count_if(list.begin(), list.end(), [&](const Candidate& c) {
        return !c.word.empty() && CountsTowardsLength(c.word, own_katakana);
      }));
  if (!help && !MayGetExtras(reading, shown)) {
    return CandidateList::Annotated(std::move(list));
  }
  std::vector<std::string> display = Annotate(std::move(list));

  if (auto extras =
          LongInputExtras(reading, own_katakana, display, plain_sentence)) {
    return CandidateList(std::move(*extras));
  }
  if (help) return CandidateList(help_pages(display));
  return CandidateList(std::move(display));
}

}  // namespace

CandidateList rank_candidate_list(const ConversionContext& ctx,
                                  std::string_view input) {
  return Rank(ctx, input, nullptr);
}

std::vector<std::string> rank_candidates(const ConversionContext& ctx,
                                         std::string_view input) {
  return Rank(ctx, input, nullptr).texts();
}

std::string default_commit(const ConversionContext& ctx,
                           std::string_view input) {
  if (input.empty()) return std::string();
  if (classify_command(input) != SymbolClass::OtherText) {
    const CandidateList list = rank_candidate_list(ctx, input);
    if (list.size() == 0) return std::string();
    const std::string first = list.text(0);
    if (first.empty()) return std::string();
    if (first.front() == '[') {
      const size_t close = first.find("] ", 1);
      if (close != std::string::npos) return first.substr(close + 2);
    }
    return first;
  }
  if (input.front() == 'v' || input.front() == 'q') {
    return romaji_to_kana(input.substr(1));
  }
  std::string reading = romaji_to_kana(input);
  if (!may_have_sentence(reading)) return reading;
  // One lattice for the sentence and the list it must be found in.
  std::optional<std::string> sentence;
  const CandidateList list = Rank(ctx, input, &sentence);
  // The reading's own katakana spelling does not make a list long; empty
  // entries do. Duplicates are gone, so at most one entry is that spelling.
  if (sentence && list.size() <= kShortListTexts + 1) {
    const std::string own_katakana = OwnKatakana(reading);
    std::vector<std::string> texts;
    for (size_t i = 0; i < list.size(); ++i) texts.push_back(list.text(i));
    if (CountTexts(texts, own_katakana, true) <= kShortListTexts &&
        std::find(texts.begin(), texts.end(), *sentence) != texts.end()) {
      return *sentence;
    }
  }
  return reading;
}

std::vector<std::string> rank_candidates(std::string_view input) {
  return rank_candidates(system_conversion_context(), input);
}

std::string default_commit(std::string_view input) {
  return default_commit(system_conversion_context(), input);
}

}  // namespace TavioIME
