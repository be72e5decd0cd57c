#include "service/ranking/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire_format.h"
#include "service/ranking/candidate_text.h"
#include "service/ranking/lattice_model.h"
#include "service/ranking/lattice_test_model.h"
#include "testing/ranking/small_dictionary_test_data.h"

namespace TavioIME {
namespace {

using Texts = std::vector<std::string>;

Texts SecondHelpPage() {
  return {"TavioIMEヘルプ", std::string(kVendorWebSiteHost),
          "機能｜ショートカット", "入力モード: Alt+~ / 文字幅: Shift+Caps",
          "句読点: Shift / 配列: Alt+;"};
}

class RankingTest : public ::testing::Test {
 protected:
  RankingTest()
      : dictionary_(SmallDictionaryTexts()),
        model_bytes_(ParticleTestModel()),
        model_(*LatticeModel::Parse(model_bytes_)) {
    context_ = dictionary_.context();
    context_.lattice_model = &model_;
  }
  // The small dictionary, with a lattice model that knows the particle を.
  const ConversionContext& ctx() const { return context_; }
  Texts Rank(std::string_view input) const {
    return rank_candidates(ctx(), input);
  }
  // User words U1, U2, ... under readings that extend `prefix` by one
  // kana each, so they are offered as predictions of `prefix` (at most 8).
  void AddUserWords(std::string_view prefix, int from, int to) {
    static const char* const kNext[] = {"あ", "い", "う", "え",
                                        "お", "か", "き", "く"};
    for (int i = from; i <= to; ++i) {
      dictionary_.user_words().Add(std::string(prefix) + kNext[i - 1],
                                   "U" + std::to_string(i));
    }
  }

  FixtureDictionary dictionary_;
  std::string model_bytes_;
  LatticeModel model_;
  ConversionContext context_;
};

TEST_F(RankingTest, PlainConversion) {
  struct Case {
    const char* input;
    Texts expected;
  };
  const Case cases[] = {
      // 22500, 22480, 20950, the kana spellings 19000 and 18999, prefix
      // 17205, Latin 800.
      {"kanji",
       {"漢字", "感じ", "幹事", "かんじ", "カンジ", "感じる", "kanji"}},
      // A plain translation (10000) ranks below the words and the kana.
      {"kisha", {"記者", "汽車", "きしゃ", "キシャ", "[訳] reporter", "kisha"}},
      // Translations of the typed text; no literal reading, since it would
      // be the typed text again.
      {"cat", {"[訳] 猫", "[訳] ネコ", "cat"}},
      // Names come third in gathering but rank by score.
      // The kana go behind the exact names, though the names' base puts
      // them below predictions.
      {"tanaka",
       {"棚か", "[地名] 棚下", "[人名] 田中", "[人名] 田仲", "たなか", "タナカ",
        "tanaka"}},
      // Kana typed directly.
      {"かんじ", {"漢字", "感じ", "幹事", "かんじ", "カンジ", "感じる"}},
      // Capital V: no command word, and the mixed-case Latin text first;
      // ゔぇもじ has no word of its own, so its best paths come next (the
      // second reads it as a katakana word).
      {"Vemoji", {"Vemoji", "ゔぇ文字", "ヴェモジ", "ゔぇもじ"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rank(c.input), c.expected) << c.input;
}

TEST_F(RankingTest, UserWordsRankFirstAndRepeatsCollapse) {
  dictionary_.user_words().Add("かんじ", "幹事");
  EXPECT_EQ(Rank("kanji"), (Texts{"幹事", "漢字", "感じ", "かんじ", "カンジ",
                                  "感じる", "kanji"}));
  // A user word is shown without a label whatever the system calls it.
  dictionary_.user_words().Add("たなか", "田中");
  EXPECT_EQ(Rank("tanaka").front(), "田中");
}

TEST_F(RankingTest, NamesFirstFillsPagesWithAQuotaOfFour) {
  // The predicted 田中駅 (15000 + 1805 + 4000) outscores the exact names
  // (8000 + 940 + 4000 ...) but is placed after them among the names.
  EXPECT_EQ(Rank("vtanaka"),
            (Texts{"[地名] 棚下", "[人名] 田中", "[人名] 田仲", "[駅名] 田中駅",
                   "棚か", "たなか", "", "", "", ""}));
  // v alone: nothing to convert, one page of fillers.
  EXPECT_EQ(Rank("v"), Texts(5, ""));
  EXPECT_EQ(Rank("vkyouto"),
            (Texts{"[地名] 京都", "[駅名] 京都駅", "きょうと", "", ""}));
}

TEST_F(RankingTest, TranslationFirstFillsPagesWithAQuotaOfThree) {
  // 猫 and ネコ 16000 (typed text), the literal word after them.
  EXPECT_EQ(Rank("qcat"), (Texts{"[訳] 猫", "[訳] ネコ", "cat", "", ""}));
  // reporter 14000 goes on top of the page though the words score more.
  EXPECT_EQ(Rank("qkisha"), (Texts{"[訳] reporter", "記者", "汽車", "", "",
                                   "きしゃ", "", "", "", ""}));
  EXPECT_EQ(Rank("q"), Texts(5, ""));
  // Q is an ordinary letter.
  EXPECT_EQ(Rank("Qcat"), (Texts{"Qcat"}));
}

TEST_F(RankingTest, LongPlainReadingsGetSentenceKanaAndRomajiFirst) {
  // The sentence and the kana come before the romaji, so that the top of
  // the list is Japanese; the next best path (私乎見る) follows the extras.
  EXPECT_EQ(Rank("watashiwomiru"),
            (Texts{"私を見る", "わたしをみる", "watasiwomiru", "私乎見る",
                   "ワタシヲミル", "watashiwomiru"}));
  // A trailing letter that did not convert: no extras.
  EXPECT_EQ(Rank("watashiwomiruk"), (Texts{"watashiwomiruk"}));
  // Nine shown texts still get the extras (two best paths, five user
  // words, the Latin text and the kana, which repeats an extra; the
  // reading's katakana spelling does not count).
  AddUserWords("わたしをみる", 1, 5);
  EXPECT_EQ(Rank("watashiwomiru"),
            (Texts{"私を見る", "わたしをみる", "watasiwomiru", "私乎見る", "U1",
                   "U2", "U3", "U4", "U5", "ワタシヲミル", "watashiwomiru"}));
  // Ten do not.
  AddUserWords("わたしをみる", 6, 6);
  EXPECT_EQ(Rank("watashiwomiru"),
            (Texts{"私を見る", "私乎見る", "U1", "U2", "U3", "U4", "U5", "U6",
                   "わたしをみる", "ワタシヲミル", "watashiwomiru"}));
}

TEST_F(RankingTest, ReadingsWithoutAWordOfTheirOwnOfferTheirBestPathsFirst) {
  // かおを has no entry: its best path goes above the predictions (顔文字)
  // and the compounds, so it is what Space takes from the top.
  const Texts kaowo = Rank("kaowo");
  ASSERT_FALSE(kaowo.empty());
  EXPECT_EQ(kaowo.front(), "顔を");
  EXPECT_EQ(default_commit(ctx(), "kaowo"), "かおを");
  // Even above the user's own longer words offered as predictions.
  AddUserWords("かおを", 1, 1);
  EXPECT_EQ(Rank("kaowo").front(), "顔を");
  // A learned selection for the reading itself still comes first.
  dictionary_.user_words().Add("かおを", "カオを");
  EXPECT_EQ(Rank("kaowo").front(), "カオを");
}

TEST_F(RankingTest, ATranslationOfTheReadingDoesNotKeepItsBestPathAway) {
  FixtureTexts texts;
  texts.sources[0] = "まー\tマー\t2500\n";
  texts.sources[2] = "きんぐ\tキング\t2400\n";
  texts.sources[6] = "まーきんぐ\tmarking\t1000\nhello\tハロー\t1000\n";
  FixtureDictionary small(texts);
  ConversionContext context = small.context();
  context.lattice_model = &model_;
  // Found through the reading only: the Japanese conversion goes first.
  const Texts marking = rank_candidates(context, "ma-kinngu");
  ASSERT_FALSE(marking.empty());
  EXPECT_EQ(marking.front(), "マーキング");
  EXPECT_NE(std::find(marking.begin(), marking.end(), "[訳] marking"),
            marking.end());
  // Found for the typed text itself: the user typed an English word.
  EXPECT_EQ(rank_candidates(context, "hello").front(), "[訳] ハロー");
}

TEST_F(RankingTest, AReadingWithOnlyNamesOffersItsWordsAndParticleFirst) {
  FixtureTexts texts;
  texts.sources[0] = "うえ\t上\t2500\nたな\t棚\t2500\nか\t化\t2500\n";
  texts.sources[4] = "たなか\t田中\t920\n";
  texts.sources[5] = "うえの\t上野\t1080\tplace\n";
  FixtureDictionary small(texts);
  ConversionContext context = small.context();
  const std::string model =
      BuildTestModel(2, {0, 0, 0, 0}, {}, {{"の", "の", 1, 1, 0}});
  const std::optional<LatticeModel> particles = LatticeModel::Parse(model);
  ASSERT_TRUE(particles.has_value());
  context.lattice_model = &*particles;
  struct Case {
    const char* input;
    const char* first;
    const char* also;  // still on the list, unless null
  };
  const Case kCases[] = {
      // A word and a particle: the names follow.
      {"ueno", "上の", "[地名] 上野"},
      // A name typed alone stays first: its words end in no kana.
      {"tanaka", "[人名] 田中", nullptr},
  };
  for (const Case& c : kCases) {
    const Texts list = rank_candidates(context, c.input);
    ASSERT_FALSE(list.empty()) << c.input;
    EXPECT_EQ(list.front(), c.first) << c.input;
    if (c.also != nullptr) {
      EXPECT_NE(std::find(list.begin(), list.end(), c.also), list.end())
          << c.input;
    }
  }
}

TEST_F(RankingTest, AReadingWithOnlyNamesThatLooksForeignOffersItsKatakana) {
  FixtureTexts texts;
  texts.sources[5] =
      "あらびあ\t亜拉毘亜\t1080\tplace\nこだいら\t小平\t1080\tplace\n";
  FixtureDictionary small(texts);
  ConversionContext context = small.context();
  // Kana no word covers read as katakana; びあ looks foreign (2 nats), だい
  // native (-2 nats).
  TestUnknownWords unknown;
  unknown.word_class = 1;
  unknown.base_cost = 1000;
  unknown.char_cost = 1000;
  constexpr size_t kSymbols = LatticeModel::kKanaPairSymbols;
  unknown.kana_pairs.assign(kSymbols * kSymbols, 0);
  const auto pair = [&](char32_t earlier, char32_t later, int16_t score) {
    unknown.kana_pairs[static_cast<size_t>(earlier - U'ぁ') * kSymbols +
                       static_cast<size_t>(later - U'ぁ')] = score;
  };
  pair(U'び', U'あ', 200);
  pair(U'だ', U'い', -200);
  const std::string model = BuildTestModel(2, {0, 0, 0, 0}, {}, {}, unknown);
  const std::optional<LatticeModel> guesses = LatticeModel::Parse(model);
  ASSERT_TRUE(guesses.has_value());
  context.lattice_model = &*guesses;
  struct Case {
    const char* input;
    const char* first;
    const char* also;
  };
  const Case kCases[] = {
      // Read as one katakana word that looks foreign: the katakana first,
      // the old spelling of the place still on the list.
      {"arabia", "アラビア", "[地名] 亜拉毘亜"},
      // A name on native kana stays first.
      {"kodaira", "[地名] 小平", "コダイラ"},
  };
  for (const Case& c : kCases) {
    const Texts list = rank_candidates(context, c.input);
    ASSERT_FALSE(list.empty()) << c.input;
    EXPECT_EQ(list.front(), c.first) << c.input;
    EXPECT_NE(std::find(list.begin(), list.end(), c.also), list.end())
        << c.input;
  }
}

TEST_F(RankingTest, WhiteSpaceDoesNotCountTowardsALongReading) {
  // Five kana and a space: not long.
  EXPECT_EQ(Rank("watashi womi"), (Texts{"わたし をみ"}));
}

TEST_F(RankingTest, HelpWordOpensTwoHelpPages) {
  struct Case {
    const char* input;
    Texts first_page;
  };
  const Case cases[] = {
      {"ta-bio", {"たーびお", "TavioIME", "タービオ", "タービオ入力"}},
      {"TA-BIO", {"たーびお", "TavioIME", "タービオ", "タービオ入力"}},
      {"タービオ",
       {"タービオ", "TavioIME", "タービオ入力",
        std::string(kVendorWebSiteHost)}},
      {"た-びお", {"たーびお", "TavioIME", "タービオ", "タービオ入力"}},
  };
  for (const Case& c : cases) {
    Texts expected = c.first_page;
    expected.emplace_back(kHelpNextPageText);
    for (const std::string& t : SecondHelpPage()) expected.push_back(t);
    EXPECT_EQ(Rank(c.input), expected) << c.input;
  }
  // Never in the other modes.
  EXPECT_EQ(Rank("vta-bio"), (Texts{"たーびお", "", "", "", ""}));
  EXPECT_EQ(Rank("qta-bio"), (Texts{"たーびお", "", "", "", ""}));
}

TEST_F(RankingTest, PalettesListDictionaryWordsThenTheCatalogue) {
  struct Case {
    const char* input;
    Texts expected;
  };
  const Case cases[] = {
      // Queries ゔぇもじ, ゔぇもじ, えもじ: 絵文字 and the emoji read えもじ
      // at its ranked place; the catalogue does not repeat it.
      {"vemoji", {"絵文字", "[Emoji] 🎉", "[Emoji] 😀"}},
      // Queries ゔぇもじ, vもじ, もじ.
      {"vmoji", {"文字", "[Emoji] 🎉", "[Emoji] 😀"}},
      // Queries vかお, vかお, かお: (-_-) is found by the lookup and labelled.
      {"vkao", {"顔", "[顏] (-_-)", "[顏] (^_^)", "[顏] smile"}},
      // Queries vかお, vかおもじ, かおもじ.
      {"vkaomoji", {"顔文字", "[顏] (^_^)", "[顏] smile"}},
      {"vkigou", {"[記号] ★", "記号", "[記号] ()"}},
      // Queries vきごう, vcおで, cおで: only the catalogue.
      {"vcode", {"[記号] ★", "[記号] ()"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rank(c.input), c.expected) << c.input;

  // Words registered under a command word join its palette.
  dictionary_.user_words().Add("ゔぇもじ", "🙂");
  EXPECT_EQ(Rank("vemoji"),
            (Texts{"[Emoji] 🙂", "絵文字", "[Emoji] 🎉", "[Emoji] 😀"}));
}

TEST_F(RankingTest, DefaultCommit) {
  struct Case {
    const char* input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"vkigou", "★"},       // label stripped
      {"vemoji", "絵文字"},  // no label
      {"vkao", "顔"},
      {"v", ""},
      {"qcat", "cあt"},  // the kana, never a translation
      {"vtanaka", "たなか"},
      {"kanji", "かんじ"},  // no sentence: the reading
      {"watashiwomiru", "私を見る"},
      {"watashiwomiruk", "わたしをみるk"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(default_commit(ctx(), c.input), c.expected) << c.input;
  }
}

TEST_F(RankingTest, DefaultCommitTrustsTheSentenceOnlyInAShortList) {
  // Nine texts besides the reading's katakana spelling, which does not
  // count.
  AddUserWords("わたしをみる", 1, 4);
  const Texts nine = Rank("watashiwomiru");
  ASSERT_EQ(nine.size(), 10u);
  ASSERT_NE(std::find(nine.begin(), nine.end(), "ワタシヲミル"), nine.end());
  EXPECT_EQ(default_commit(ctx(), "watashiwomiru"), "私を見る");
  AddUserWords("わたしをみる", 5, 5);
  const Texts ten = Rank("watashiwomiru");
  ASSERT_EQ(ten.size(), 11u);
  ASSERT_NE(std::find(ten.begin(), ten.end(), "私を見る"), ten.end());
  EXPECT_EQ(default_commit(ctx(), "watashiwomiru"), "わたしをみる");
}

TEST_F(RankingTest, PaletteOfASmallDictionary) {
  FixtureTexts texts;
  texts.sources[1] = "きごう\t※\t900\n";
  FixtureDictionary small(texts);
  EXPECT_EQ(rank_candidates(small.context(), "vkigou"), (Texts{"[記号] ※"}));
  EXPECT_EQ(default_commit(small.context(), "vkigou"), "※");
  EXPECT_EQ(
      default_commit(FixtureDictionary(FixtureTexts()).context(), "vkigou"),
      "");
}

}  // namespace
}  // namespace TavioIME
