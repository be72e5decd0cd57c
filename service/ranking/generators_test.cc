#include "service/ranking/generators.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "service/ranking/lattice_model.h"
#include "service/ranking/lattice_test_model.h"
#include "testing/ranking/small_dictionary_test_data.h"

namespace TavioIME {
namespace {

using K = CandidateKind;
using M = MatchKind;

struct Brief {
  std::string word;
  uint32_t score;
  M match;
  K kind;
  friend bool operator==(const Brief&, const Brief&) = default;
};

std::ostream& operator<<(std::ostream& os, const Brief& b) {
  return os << "{" << b.word << " " << b.score << " m"
            << static_cast<int>(b.match) << " k" << static_cast<int>(b.kind)
            << "}";
}

std::vector<Brief> Briefs(const std::vector<Candidate>& list) {
  std::vector<Brief> out;
  for (const Candidate& c : list) {
    out.push_back({c.word, c.score, c.match_kind, c.kind});
  }
  return out;
}

std::vector<std::string> Words(const std::vector<Candidate>& list) {
  std::vector<std::string> out;
  for (const Candidate& c : list) out.push_back(c.word);
  return out;
}

class GeneratorsTest : public ::testing::Test {
 protected:
  GeneratorsTest()
      : dictionary_(SmallDictionaryTexts()),
        model_bytes_(ParticleTestModel()),
        model_(*LatticeModel::Parse(model_bytes_)) {
    context_ = dictionary_.context();
    context_.lattice_model = &model_;
  }
  // The small dictionary, with a lattice model that knows the particle を.
  const ConversionContext& ctx() const { return context_; }

  FixtureDictionary dictionary_;
  std::string model_bytes_;
  LatticeModel model_;
  ConversionContext context_;
};

TEST_F(GeneratorsTest, NormaliseQuery) {
  EXPECT_EQ(normalise_query("  Hello World \t"), "hello world");
  EXPECT_EQ(normalise_query("　ネコ "), "ねこ");
  EXPECT_EQ(normalise_query("Aネコ"), "Aねこ");  // not all ASCII: no lower case
  EXPECT_EQ(normalise_query(""), "");
}

TEST_F(GeneratorsTest, LookupWordsPutsUserWordsFirstThenSourcesInOrder) {
  dictionary_.user_words().Add("かんじ", "幹事");
  EXPECT_EQ(Briefs(lookup_words(ctx(), " カンジ")),
            (std::vector<Brief>{{"幹事", 30200, M::Exact, K::User},
                                {"漢字", 2500, M::Exact, K::Word},
                                {"感じ", 2480, M::Exact, K::Word},
                                {"幹事", 950, M::Exact, K::Word}}));
  EXPECT_EQ(Briefs(lookup_words(ctx(), "えがお")),
            (std::vector<Brief>{{"😀", 1000, M::Exact, K::Emoji},
                                {"(^_^)", 950, M::Exact, K::Emoji},
                                {"smile", 900, M::Exact, K::Emoji}}));
  EXPECT_TRUE(lookup_words(ctx(), "").empty());
}

TEST_F(GeneratorsTest, LookupNamesReadsPersonsThenPlaces) {
  EXPECT_EQ(Briefs(lookup_names(ctx(), "たなか")),
            (std::vector<Brief>{{"田中", 920, M::Exact, K::Person},
                                {"田仲", 900, M::Exact, K::Person},
                                {"棚下", 940, M::Exact, K::Place}}));
  EXPECT_EQ(Briefs(lookup_names(ctx(), "きょうと")),
            (std::vector<Brief>{{"京都", 1100, M::Exact, K::Place},
                                {"京都駅", 980, M::Exact, K::Station}}));
}

TEST_F(GeneratorsTest, LookupSegmentKeepsTheBestTwoDistinctWords) {
  struct Case {
    std::string segment;
    std::vector<std::string> words;
  };
  dictionary_.user_words().Add("やま", "矢間");
  const Case cases[] = {
      {"かんじ", {"漢字", "感じ"}},
      {"やま", {"矢間", "山"}},  // the user's 30200 beats 2500
      {"かお", {"顔", "(-_-)"}},
      {"たなか", {"棚下", "田中"}},  // names and places count too
      {"を", {"乎"}},
      {"カンジ", {}},  // not normalised
      {"ねこ", {}},    // translations do not count
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    for (const DictionaryEntry& e : lookup_segment(ctx(), c.segment)) {
      words.push_back(e.word);
    }
    EXPECT_EQ(words, c.words) << c.segment;
  }
}

TEST_F(GeneratorsTest, TranslationsOfTheTypedTextScore2000More) {
  EXPECT_EQ(Briefs(translation_candidates(ctx(), "cat", "cあt")),
            (std::vector<Brief>{{"猫", 3000, M::Exact, K::Translation},
                                {"ネコ", 3000, M::Exact, K::Translation}}));
  EXPECT_EQ(Briefs(translation_candidates(ctx(), "kisha", "きしゃ")),
            (std::vector<Brief>{{"reporter", 1000, M::Exact, K::Translation}}));
  // Typed text equal to the reading is looked up once.
  EXPECT_EQ(Briefs(translation_candidates(ctx(), "ねこ", "ねこ")),
            (std::vector<Brief>{{"cat", 3000, M::Exact, K::Translation}}));
}

TEST_F(GeneratorsTest, PredictionsByKeyKind) {
  // Prefix hit: 2500 / 4 + 1600 - 20 x 1.
  EXPECT_EQ(Briefs(predict_words(ctx(), "かんじ")),
            (std::vector<Brief>{{"感じる", 2205, M::Prefix, K::Word}}));
  // The same word from the user's index and the general index: the user's
  // hit (1000 + 1600 - 40) is kept, the general one dropped.
  dictionary_.user_words().Add("かんじるよ", "感じる");
  EXPECT_EQ(Briefs(predict_words(ctx(), "かんじ")),
            (std::vector<Brief>{{"感じる", 2560, M::Prefix, K::User}}));
  // A key holding ASCII searches only the user's words ("smile" of the
  // general word list is not offered).
  dictionary_.user_words().Add("すみす", "smiley");
  EXPECT_EQ(Words(predict_words(ctx(), "smi")),
            (std::vector<std::string>{"smiley"}));
  EXPECT_TRUE(predict_words(ctx(), "").empty());

  // 940 / 4 + 2200 - 20 x 1, and so on; 980 / 4 + 2200 - 20 x 3.
  EXPECT_EQ(Briefs(predict_names(ctx(), "たな")),
            (std::vector<Brief>{{"棚下", 2415, M::Prefix, K::Place},
                                {"田中", 2410, M::Prefix, K::Person},
                                {"田仲", 2405, M::Prefix, K::Person},
                                {"田中駅", 2385, M::Prefix, K::Station}}));
  EXPECT_TRUE(predict_names(ctx(), "たなk").empty());

  EXPECT_EQ(Words(predict_translations(ctx(), "ね", "ね")),
            (std::vector<std::string>{"cat"}));
  EXPECT_TRUE(predict_translations(ctx(), "cat", "cあt").empty());
  EXPECT_TRUE(predict_translations(ctx(), " ", "ね").empty());
}

TEST_F(GeneratorsTest, CompoundsBySegmentation) {
  struct Case {
    std::string reading;
    std::vector<Brief> compounds;
  };
  const Case cases[] = {
      // Four characters: two plus two only; the first segment's second
      // conversion costs 25.
      {"やまかわ",
       {{"山川", 950, M::Segmented, K::Compound},
        {"矢間川", 925, M::Segmented, K::Compound}}},
      // Five: two plus three and three plus two, never 2 + 2 + 1.
      {"あいうえお",
       {{"愛植尾", 950, M::Segmented, K::Compound},
        {"阿伊宇絵尾", 950, M::Segmented, K::Compound},
        {"藍植尾", 925, M::Segmented, K::Compound}}},
      // Three segments cost 100.
      {"かきくけこさ",
       {{"柿区毛古佐", 850, M::Segmented, K::Compound},
        {"牡蠣区毛古佐", 825, M::Segmented, K::Compound}}},
      {"さしすせ", {}},   // joined text equals the key
      {"やまか", {}},     // three characters
      {"やまかわk", {}},  // ASCII
      {"ヤマカワ",        // normalised first
       {{"山川", 950, M::Segmented, K::Compound},
        {"矢間川", 925, M::Segmented, K::Compound}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Briefs(compound_candidates(ctx(), c.reading)), c.compounds)
        << c.reading;
  }
}

TEST_F(GeneratorsTest, CompoundsAreCappedAt24) {
  // Every run of 2 to 14 あ converts two ways, so a key of 16 has far more
  // than 96 segmentations; the ones made first (short first segments) are
  // kept.
  FixtureTexts texts;
  for (int length = 2; length <= 14; ++length) {
    std::string reading;
    for (int i = 0; i < length; ++i) reading += "あ";
    const std::string n = std::to_string(length);
    texts.sources[0] += reading + "\tA" + n + "\t1000\n";
    texts.sources[0] += reading + "\tB" + n + "\t900\n";
  }
  FixtureDictionary many(texts);
  const auto compounds =
      compound_candidates(many.context(), "ああああああああああああああああ");
  ASSERT_EQ(compounds.size(), 24u);
  // Two-segment compounds of the best conversions come first. A10A6 would
  // sort before A2A14, but the enumeration stopped before reaching it.
  EXPECT_EQ(compounds[0].word, "A2A14");
  EXPECT_EQ(compounds[0].score, 950u);
  for (size_t i = 1; i < compounds.size(); ++i) {
    EXPECT_GE(compounds[i - 1].score, compounds[i].score);
    EXPECT_NE(compounds[i - 1].word, compounds[i].word);
  }
}

TEST_F(GeneratorsTest, SentenceKeepsKanaOnlyWhereItIsTheCheaperWord) {
  // No list of kana that stay kana: without a model that knows the particle,
  // the dictionary's 乎 is the only word for を.
  EXPECT_EQ(convert_sentence(dictionary_.context(), "わたしをみる"),
            "私乎見る");
  EXPECT_EQ(convert_sentence(ctx(), "わたしをみる"), "私を見る");
}

TEST_F(GeneratorsTest, PathCandidatesOfferTheBestPathsFirst) {
  const std::vector<Candidate> paths = path_candidates(ctx(), "わたしをみる");
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0].word, "私を見る");
  EXPECT_EQ(paths[0].score, 1000000000u);
  EXPECT_EQ(paths[1].score, 999999900u);
  EXPECT_EQ(paths[0].match_kind, MatchKind::Segmented);
  EXPECT_EQ(paths[0].kind, CandidateKind::Compound);
  // Nothing for a reading none of whose words the dictionaries know, nor
  // for one with ASCII.
  EXPECT_TRUE(path_candidates(ctx(), "ぬぬぬ").empty());
  EXPECT_TRUE(path_candidates(ctx(), "わたしk").empty());
}

TEST_F(GeneratorsTest, AReadingNoDictionaryKnowsMayBeOneKatakanaWord) {
  const std::string bytes =
      BuildTestModel(2, {0, 0, 0, 0}, {}, {{"を", "を", 1, 1, 0}},
                     TestUnknownWords{0, 1000, 100, 0, {}, {}});
  const std::optional<LatticeModel> model = LatticeModel::Parse(bytes);
  ASSERT_TRUE(model.has_value());
  ConversionContext context = ctx();
  context.lattice_model = &*model;
  const std::vector<Candidate> paths = path_candidates(context, "ぬぬぬ");
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths[0].word, "ヌヌヌ");
  // So may a long one, which then is the sentence conversion too.
  EXPECT_EQ(convert_sentence(context, "ぬぬぬぬぬぬ"), "ヌヌヌヌヌヌ");
}

TEST_F(GeneratorsTest, SentenceConversion) {
  struct Case {
    std::string reading;
    std::optional<std::string> sentence;
  };
  const Case cases[] = {
      // を has a dictionary entry (乎) but stays kana: the model's particle
      // を is the cheaper word.
      {"わたしをみる", "私を見る"},     {"ワタシヲミル", "私を見る"},
      {"わたしをみ", std::nullopt},     // five characters
      {"はがはがはが", std::nullopt},   // nothing converts
      {"さしすせそそ", std::nullopt},   // output equals the key
      {"わたしをみるk", std::nullopt},  // a Latin letter
      {"わたし、みる", "私、見る"},     // other characters pass
      {"わたしわたしわたし", "私私私"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(convert_sentence(ctx(), c.reading), c.sentence) << c.reading;
  }
  // At most 128 characters.
  std::string longest;
  std::string expected;
  for (int i = 0; i < 42; ++i) {
    longest += "わたし";
    expected += "私";
  }
  longest += "わた";
  expected += "わた";
  EXPECT_EQ(convert_sentence(ctx(), longest), expected);
  EXPECT_FALSE(convert_sentence(ctx(), longest + "し"));
}

TEST_F(GeneratorsTest, KanaFormsOfAReadingOfKanaOnly) {
  EXPECT_EQ(Briefs(kana_form_candidates("かんじ")),
            (std::vector<Brief>{{"かんじ", 19000, M::Literal, K::Word},
                                {"カンジ", 18999, M::Literal, K::Word}}));
  // Normalised first; long-vowel marks stay.
  EXPECT_EQ(Words(kana_form_candidates(" ターびお ")),
            (std::vector<std::string>{"たーびお", "タービオ"}));
  // Marks alone are their own katakana.
  EXPECT_EQ(Words(kana_form_candidates("ーー")),
            (std::vector<std::string>{"ーー"}));
  // Anything but kana: a Latin letter left over, a digit, a space inside.
  for (const char* reading : {"", "きょとk", "いち1", "わたし をみ", "漢字"}) {
    EXPECT_TRUE(kana_form_candidates(reading).empty()) << reading;
  }
}

TEST_F(GeneratorsTest, BaseCandidatesAddTheInputItself) {
  EXPECT_EQ(Briefs(base_candidates(ctx(), "きょと", "kyoto", true)),
            (std::vector<Brief>{{"kyoto", 800, M::Literal, K::Latin},
                                {"きょと", 700, M::Literal, K::Word}}));
  // The literal word would be the typed text again.
  EXPECT_EQ(Briefs(base_candidates(ctx(), "きょとk", "kyotok", true)),
            (std::vector<Brief>{{"kyotok", 800, M::Literal, K::Latin}}));
  EXPECT_EQ(Briefs(base_candidates(ctx(), "きょとk", "kyotok", false)),
            (std::vector<Brief>{{"kyotok", 700, M::Literal, K::Word}}));
  // Not only letters: no Latin candidate.
  EXPECT_EQ(Briefs(base_candidates(ctx(), "たーびお", "ta-bio", true)),
            (std::vector<Brief>{{"たーびお", 700, M::Literal, K::Word}}));
  EXPECT_EQ(Words(base_candidates(ctx(), "かんじ", "kanji", true)),
            (std::vector<std::string>{"漢字", "感じ", "幹事", "kanji", "感じる",
                                      "かんじ"}));
  EXPECT_EQ(Words(base_candidates(ctx(), "やまかわ", "yamakawa", false)),
            (std::vector<std::string>{"やまかわ"}));
  EXPECT_TRUE(base_candidates(ctx(), "", "", true).empty());
}

}  // namespace
}  // namespace TavioIME
