/*
 * Checks the display texts, the folding behind help input and the layout of the help pages. Each
 * test walks a table of inputs and expected results. The help cases list just the first four
 * entries, and HelpPage adds the fixed remainder, so a failure there points at the choice of
 * candidates and fallbacks or at the fixed texts.
 */
#include "service/ranking/candidate_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavioIME {
namespace {

using K = CandidateKind;

TEST(AnnotateTest, LabelsTranslationsAndNamesOnly) {
  struct Case {
    K kind;
    std::string word;
    std::string expected;
  };
  // One row for each labelled kind, then kinds that show the bare word; the last two rows show
  // that an empty word gets no label.
  const Case cases[] = {
      {K::Translation, "reporter", "[訳] reporter"},
      {K::Person, "田中", "[人名] 田中"},
      {K::Place, "京都", "[地名] 京都"},
      {K::Station, "京都駅", "[駅名] 京都駅"},
      {K::User, "田中", "田中"},
      {K::Word, "漢字", "漢字"},
      {K::Compound, "山川", "山川"},
      {K::Latin, "kyoto", "kyoto"},
      {K::Emoji, "😀", "😀"},
      {K::Person, "", ""},
      {K::Translation, "", ""},
  };
  for (const Case& c : cases) {
    // The temporary selects the rvalue overload; score and match kind play no part in the text.
    EXPECT_EQ(annotate(Candidate{c.word, 1, MatchKind::Exact, c.kind}),
              c.expected);
  }
}

TEST(FoldForHelpTest, FoldsKatakanaDashesAndCapitals) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"タービオ", "たーびお"},
      {"た-びお", "たーびお"},
      {"た－びお", "たーびお"},  // full-width hyphen-minus U+FF0D
      {"たｰびお", "たーびお"},   // half-width prolonged sound mark U+FF70
      {"ヴァ", "ゔぁ"},
      {"ヵヶ", "ヵヶ"},  // small ka and ke stay
      {"TaVio", "tavio"},
      {"ＴＡ", "ＴＡ"},  // full-width letters stay
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_for_help(c.in), c.out) << c.in;
  // The typed text folds to "taーbio", so the match comes from the reading.
  EXPECT_TRUE(is_help_input("ta-bio", "たーびお"));
  EXPECT_TRUE(is_help_input("タービオ", "タービオ"));
  EXPECT_TRUE(is_help_input("た-びお", "た-びお"));
  // Without the long vowel mark the reading is a different word.
  EXPECT_FALSE(is_help_input("tabio", "たびお"));
}

// Spelled out here instead of shared with the implementation, so a changed help text has to be
// changed in both places.
const std::vector<std::string> kSecondPage = {
    "TavioIMEヘルプ", std::string(kVendorWebSiteHost), "機能｜ショートカット",
    "入力モード: Alt+~ / 文字幅: Shift+Caps", "句読点: Shift / 配列: Alt+;"};

std::vector<std::string> HelpPage(std::vector<std::string> first) {
  first.emplace_back(kHelpNextPageText);
  first.insert(first.end(), kSecondPage.begin(), kSecondPage.end());
  return first;
}

TEST(HelpPagesTest, FirstPageTakesCandidatesThenFallbacks) {
  struct Case {
    std::vector<std::string> display;
    std::vector<std::string> first_page;
  };
  // In the second row the blank and the repeated "a" take no place, which leaves two for
  // fallbacks.
  const Case cases[] = {
      {{"a", "b", "c", "d", "e"}, {"a", "b", "c", "d"}},
      {{"a", "", "a", "b"}, {"a", "b", "TavioIME", "タービオ"}},
      // Fallbacks already taken are passed over.
      {{"タービオ"},
       {"タービオ", "TavioIME", "タービオ入力",
        std::string(kVendorWebSiteHost)}},
      // Help texts never count as candidates, the host only as a fallback.
      {{"TavioIMEヘルプ", std::string(kVendorWebSiteHost), "x"},
       {"x", "TavioIME", "タービオ", "タービオ入力"}},
      {{"TavioIME", "タービオ", "タービオ入力",
        std::string(kVendorWebSiteHost)},
       {"TavioIME", "タービオ", "タービオ入力",
        std::string(kVendorWebSiteHost)}},
      {{"TavioIME", "タービオ", "タービオ入力"},
       {"TavioIME", "タービオ", "タービオ入力",
        std::string(kVendorWebSiteHost)}},
      {{},
       {"TavioIME", "タービオ", "タービオ入力",
        std::string(kVendorWebSiteHost)}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> pages = help_pages(c.display);
    EXPECT_EQ(pages, HelpPage(c.first_page));
  }
}

}  // namespace
}  // namespace TavioIME
