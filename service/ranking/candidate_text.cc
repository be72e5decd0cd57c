/*
 * Turns candidates into the texts shown to the user, recognises the input that asks for help, and
 * lays out the help pages. Labels come from the candidate's kind alone, and a kind without one
 * shows the bare word. Help input is matched after folding, so several spellings of the product
 * word compare equal. The page builder fills the first places from current candidates, then from
 * fallbacks, and closes with the fixed texts.
 */
#include "service/ranking/candidate_text.h"

#include <algorithm>
#include <array>

#include "service/romaji/text_fold.h"

namespace TavioIME {
namespace {

// Index 0 ends the first page and the rest form the second, so the order here is the order on
// screen.
constexpr std::array<std::string_view, 6> kHelpTexts = {
    kHelpNextPageText,
    "TavioIMEヘルプ",
    kVendorWebSiteHost,
    "機能｜ショートカット",
    "入力モード: Alt+~ / 文字幅: Shift+Caps",
    "句読点: Shift / 配列: Alt+;",
};

constexpr std::array<std::string_view, 4> kHelpFallbacks = {
    "TavioIME",
    "タービオ",
    "タービオ入力",
    kVendorWebSiteHost,
};

constexpr size_t kHelpCandidatePlaces = 4;

bool Contains(const std::vector<std::string>& texts, std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

std::string labelled_text(std::string_view label, std::string_view word) {
  std::string out;
  // The 3 covers "[", "]" and the space.
  out.reserve(label.size() + word.size() + 3);
  out += '[';
  out += label;
  out += "] ";
  out += word;
  return out;
}

std::string_view candidate_label(CandidateKind kind) {
  switch (kind) {
    case CandidateKind::Translation:
      return "訳";
    case CandidateKind::Person:
      return "人名";
    case CandidateKind::Place:
      return "地名";
    case CandidateKind::Station:
      return "駅名";
    case CandidateKind::User:
    case CandidateKind::Word:
    case CandidateKind::Compound:
    case CandidateKind::Latin:
    case CandidateKind::Emoji:
      break;
  }
  return {};
}

std::string annotate(const Candidate& candidate) {
  const std::string_view label = candidate_label(candidate.kind);
  if (candidate.word.empty() || label.empty()) return candidate.word;
  return labelled_text(label, candidate.word);
}

std::string annotate(Candidate&& candidate) {
  const std::string_view label = candidate_label(candidate.kind);
  if (candidate.word.empty() || label.empty()) {
    // Without a label the word can be moved out; the labelled path below copies it and leaves the
    // candidate intact.
    return std::move(candidate.word);
  }
  return labelled_text(label, candidate.word);
}

std::string fold_for_help(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const char32_t c = next_char(text, &pos);
    if (c >= 0x30A1 && c <= 0x30F4) {
      // The two kana blocks lie 0x60 apart: タ U+30BF becomes た U+305F.
      append_char(c - 0x60, &out);
    } else if (c == U'-' || c == 0xFF0D || c == 0xFF70) {
      // One byte of "-" grows to three here, so the reserved size is a starting guess, not a
      // bound.
      out += "ー";
    } else if (c >= U'A' && c <= U'Z') {
      out.push_back(static_cast<char>(c - U'A' + U'a'));
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

bool is_help_input(std::string_view typed_text, std::string_view reading) {
  return fold_for_help(typed_text) == kHelpWord ||
         fold_for_help(reading) == kHelpWord;
}

std::vector<std::string> help_pages(
    const std::vector<std::string>& display_texts) {
  std::vector<std::string> page;
  page.reserve(kHelpCandidatePlaces + kHelpTexts.size());
  for (const std::string& text : display_texts) {
    if (page.size() == kHelpCandidatePlaces) break;
    if (text.empty() || Contains(page, text)) continue;
    // Help texts follow below anyway; taking one here would show it twice.
    if (std::find(kHelpTexts.begin(), kHelpTexts.end(), text) !=
        kHelpTexts.end()) {
      continue;
    }
    page.push_back(text);
  }
  for (std::string_view fallback : kHelpFallbacks) {
    if (page.size() == kHelpCandidatePlaces) break;
    if (!Contains(page, fallback)) page.emplace_back(fallback);
  }
  // Holds the pointer at index 4 even if the fallback list is made shorter than the places.
  page.resize(kHelpCandidatePlaces);
  page.emplace_back(kHelpTexts[0]);
  for (size_t i = 1; i < kHelpTexts.size(); ++i)
    page.emplace_back(kHelpTexts[i]);
  return page;
}

}  // namespace TavioIME
