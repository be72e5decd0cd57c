// Tests of the word lattice and its model. The fixture dictionaries carry no
// model, so these tests build a small model in the generator's layout.

#include "service/ranking/lattice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/ranking/lattice_model.h"
#include "service/ranking/lattice_test_model.h"

namespace TavioIME {
namespace {

using ModelRow = TestModelRow;

std::string BuildModel(uint16_t classes, const std::vector<int16_t>& matrix,
                       std::vector<ModelRow> words,
                       const std::vector<ModelRow>& extras) {
  return BuildTestModel(classes, matrix, std::move(words), extras);
}

ReadingMap MapOf(const std::string& text) {
  return parse_dictionary_text({std::string_view(text)}, EntryCategory::General,
                               false);
}

// Classes: 0 boundary, 1 noun, 2 particle, 3 verb stem, 4 ending.
// Nouns take particles cheaply; a particle after a particle is dear; a
// verb stem wants its ending and does not follow a bare noun.
std::vector<int16_t> Grammar() {
  std::vector<int16_t> m(25, 0);
  const auto set = [&m](int right, int left, int16_t v) {
    m[static_cast<size_t>(right * 5 + left)] = v;
  };
  set(1, 2, -500);
  set(2, 2, 3000);
  set(3, 4, -2000);
  set(3, 0, 4000);
  set(3, 1, 4000);
  set(3, 2, 4000);
  set(1, 3, 3000);
  set(1, 4, 4000);
  return m;
}

class LatticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    words_ = MapOf(
        "くうこう\t空港\t1000\n"
        "くう\t食う\t990\n"
        "こう\t甲\t900\n"
        "こうに\t後二\t800\n"
        "かいて\t書いて\t950\n"
        "かいて\t買い手\t990\n"
        "あります\t有ります\t900\n");
    model_bytes_ = BuildModel(5, Grammar(),
                              {{"くうこう", "空港", 1, 1, 3000},
                               {"くう", "食う", 3, 3, 4000},
                               {"こう", "甲", 1, 1, 5000},
                               {"こうに", "後二", 1, 1, 7000},
                               {"かいて", "書いて", 3, 4, 3500},
                               {"かいて", "買い手", 1, 1, 3400},
                               {"あります", "有ります", 3, 4, 6000}},
                              {{"あり", "あり", 3, 3, 3000},
                               {"に", "に", 2, 2, 1000},
                               {"ます", "ます", 4, 4, 500},
                               {"を", "を", 2, 2, 1000}});
    model_ = LatticeModel::Parse(model_bytes_);
    ASSERT_TRUE(model_.has_value());
    ctx_.sources[1] = &words_;
    ctx_.lattice_model = &*model_;
  }

  std::vector<std::string> Texts(const std::string& key, size_t count) {
    std::vector<std::string> out;
    for (const LatticePath& path : best_paths(ctx_, key, count)) {
      out.push_back(path.text);
    }
    return out;
  }

  ReadingMap words_;
  std::string model_bytes_;
  std::optional<LatticeModel> model_;
  ConversionContext ctx_;
};

TEST_F(LatticeTest, ParticleFollowsTheNounBecauseThatPathIsCheapest) {
  EXPECT_EQ(Texts("くうこうに", 1), std::vector<std::string>{"空港に"});
  EXPECT_EQ(Texts("くうこうを", 1), std::vector<std::string>{"空港を"});
}

TEST_F(LatticeTest, ConnectionCostsChooseTheVerbOverTheCheaperNoun) {
  // 買い手 is the cheaper word, but a noun before あります's stem ending
  // costs more than the verb form that takes it.
  EXPECT_EQ(Texts("かいてあります", 1).front(), "書いてあります");
}

TEST_F(LatticeTest, NextBestPathsHaveDistinctTextsCheapestFirst) {
  const std::vector<LatticePath> paths = best_paths(ctx_, "くうこうに", 4);
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0].text, "空港に");
  for (size_t i = 1; i < paths.size(); ++i) {
    EXPECT_LE(paths[i - 1].cost, paths[i].cost);
    for (size_t j = 0; j < i; ++j) EXPECT_NE(paths[i].text, paths[j].text);
  }
}

TEST_F(LatticeTest, CharactersWithoutWordsStandForThemselves) {
  const std::vector<LatticePath> paths = best_paths(ctx_, "ぬくうこう", 1);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].text, "ぬ空港");
  EXPECT_EQ(paths[0].dictionary_words, 1u);
  const std::vector<LatticePath> none = best_paths(ctx_, "ぬぬ", 1);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].text, "ぬぬ");
  EXPECT_EQ(none[0].dictionary_words, 0u);
}

TEST_F(LatticeTest, UserWordsAreCheapest) {
  class OneWord : public UserWords {
   public:
    std::vector<DictionaryEntry> Lookup(
        std::string_view reading) const override {
      if (reading != "くうこう") return {};
      return {DictionaryEntry{"空行", 1, MatchKind::Exact,
                              EntryCategory::UserWord}};
    }
    std::vector<DictionaryEntry> Search(std::string_view) const override {
      return {};
    }
  } user;
  ctx_.user_words = &user;
  EXPECT_EQ(Texts("くうこうに", 1).front(), "空行に");
}

TEST_F(LatticeTest, BoundsAndEmptyInputs) {
  EXPECT_TRUE(best_paths(ctx_, "", 3).empty());
  EXPECT_TRUE(best_paths(ctx_, "くうこう", 0).empty());
  std::string long_key;
  for (size_t i = 0; i <= kLatticeMaxChars; ++i) long_key += "く";
  EXPECT_TRUE(best_paths(ctx_, long_key, 1).empty());
}

TEST_F(LatticeTest, WithoutModelBetterRankedLongerWordsWin) {
  ctx_.lattice_model = nullptr;
  EXPECT_EQ(Texts("くうこう", 1).front(), "空港");
}

// A lattice over `words` (a dictionary text) with a five-class model: the
// words of `content` in class 1, the function words of `functions` in
// class 2 and `unknown` for kana no word covers.
class SmallLattice {
 public:
  SmallLattice(const std::string& words, std::vector<TestModelRow> content,
               const std::vector<TestModelRow>& functions,
               TestUnknownWords unknown)
      : words_(MapOf(words)),
        model_bytes_(BuildTestModel(5, Grammar(), std::move(content), functions,
                                    unknown)),
        model_(LatticeModel::Parse(model_bytes_)) {
    ctx_.sources[1] = &words_;
    if (model_) ctx_.lattice_model = &*model_;
  }
  SmallLattice(const SmallLattice&) = delete;
  SmallLattice& operator=(const SmallLattice&) = delete;

  [[nodiscard]] bool valid() const { return model_.has_value(); }
  [[nodiscard]] std::vector<LatticePath> Paths(std::string_view key,
                                               size_t n) const {
    return best_paths(ctx_, key, n);
  }
  [[nodiscard]] std::string Best(std::string_view key) const {
    const std::vector<LatticePath> paths = Paths(key, 1);
    return paths.empty() ? std::string() : paths.front().text;
  }

 private:
  ReadingMap words_;
  std::string model_bytes_;
  std::optional<LatticeModel> model_;
  ConversionContext ctx_;
};

TestUnknownWords UnknownWords(int32_t base_cost, int32_t char_cost) {
  TestUnknownWords unknown;
  unknown.word_class = 1;
  unknown.base_cost = base_cost;
  unknown.char_cost = char_cost;
  return unknown;
}

// A loanword no dictionary lists, which short words can cover piece by
// piece: 素 + トライ + 度 for すとらいど.
class LoanwordTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lattice_.valid()); }

  std::string Best(const std::string& key) { return lattice_.Best(key); }

  const SmallLattice lattice_{
      "す\t素\t1000\n"
      "とらい\tトライ\t1000\n"
      "ど\t度\t1000\n",
      {{"す", "素", 1, 1, 1600},
       {"とらい", "トライ", 1, 1, 1600},
       {"ど", "度", 1, 1, 1600}},
      {{"の", "の", 2, 2, 500}},
      UnknownWords(2500, 2000)};
};

TEST_F(LoanwordTest, WholeReadingReadAsOneKatakanaWordBeatsItsPieces) {
  // The pieces are cheaper word by word (4800 against 12500), but each
  // kanji beside the katakana word costs more, and a whole reading typed
  // on its own is most often one loanword.
  EXPECT_EQ(Best("すとらいど"), "ストライド");
}

TEST_F(LoanwordTest, KatakanaReadingLeavesAFinalParticleInKana) {
  EXPECT_EQ(Best("すとらいどの"), "ストライドの");
}

TEST(LoanwordPieceTest, OneKanjiReadAsTwoKanaBesideKatakanaCostsMore) {
  // 円 + コード (3200) is the cheapest cover of the reading word by word,
  // but a kanji read as two kana beside a katakana word costs 2000 more,
  // so the reading as katakana wins (エン, 2000, + コード).
  const SmallLattice lattice(
      "えん\t円\t1000\n"
      "こーど\tコード\t1000\n",
      {{"えん", "円", 1, 1, 1600}, {"こーど", "コード", 1, 1, 1600}},
      {{"の", "の", 2, 2, 500}}, UnknownWords(0, 1000));
  ASSERT_TRUE(lattice.valid());
  const std::vector<LatticePath> paths = lattice.Paths("えんこーどの", 5);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths[0].text, "エンコードの");
  // Each word after the first costs 700 more, a particle of one kana not.
  EXPECT_EQ(paths[0].cost, 2000 + 1600 + 700 - 500 + 500);
  const auto piece =
      std::find_if(paths.begin(), paths.end(),
                   [](const LatticePath& p) { return p.text == "円コードの"; });
  ASSERT_NE(piece, paths.end());
  EXPECT_EQ(piece->cost, 1600 + 1600 + 700 + 2000 - 500 + 500);
}

TEST(LoanwordPieceTest, AKanjiThatJoinsTheLoanwordBeforeItIsNoPiece) {
  // Classes: 0 boundary, 1 noun, 2 particle, 3 suffix, which a noun takes
  // at -3000 and the particle after it at 0. ファイル + 名 + の costs 1600
  // + (3000 + 700 - 3000) + 500: 名 joins the loanword as a suffix, so it
  // pays no 2000 for being one kanji read as two kana beside it, and beats
  // the reading as one katakana word (3600 + 500). A noun kanji still pays
  // (OneKanjiReadAsTwoKanaBesideKatakanaCostsMore).
  std::vector<int16_t> matrix(16, 0);
  matrix[1 * 4 + 3] = -3000;
  TestUnknownWords unknown;
  unknown.word_class = 1;
  unknown.base_cost = 0;
  unknown.char_cost = 600;
  const std::string model_bytes = BuildTestModel(
      4, matrix,
      {{"ふぁいる", "ファイル", 1, 1, 1600}, {"めい", "名", 3, 3, 3000}},
      {{"の", "の", 2, 2, 500}}, unknown);
  const std::optional<LatticeModel> model = LatticeModel::Parse(model_bytes);
  ASSERT_TRUE(model.has_value());
  const ReadingMap words = MapOf("ふぁいる\tファイル\t1000\nめい\t名\t1000\n");
  ConversionContext ctx;
  ctx.sources[1] = &words;
  ctx.lattice_model = &*model;
  const std::vector<LatticePath> paths = best_paths(ctx, "ふぁいるめいの", 3);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths[0].text, "ファイル名の");
  EXPECT_EQ(paths[0].cost, 1600 + 3000 + 700 - 3000 + 500);
}

TEST(LoanwordPieceTest, ACheaperCopyOfAWordKeepsWhatItIs) {
  // コード comes twice: from the texts (1600) and, cheaper, among the
  // model's own words (1000). The cheaper copy replaces the first, and it
  // is still a katakana word, so 円 read as two kana beside it still pays.
  const SmallLattice lattice(
      "えん\t円\t1000\n"
      "こーど\tコード\t1000\n",
      {{"えん", "円", 1, 1, 1600}, {"こーど", "コード", 1, 1, 1600}},
      {{"こーど", "コード", 1, 1, 1000}, {"の", "の", 2, 2, 500}},
      UnknownWords(0, 1000));
  ASSERT_TRUE(lattice.valid());
  const std::vector<LatticePath> paths = lattice.Paths("えんこーどの", 5);
  const auto piece =
      std::find_if(paths.begin(), paths.end(),
                   [](const LatticePath& p) { return p.text == "円コードの"; });
  ASSERT_NE(piece, paths.end());
  EXPECT_EQ(piece->cost, 1600 + 1000 + 700 + 2000 - 500 + 500);
  EXPECT_EQ(paths[0].text, "エンコードの");
}

TEST(LoanwordPieceTest, KatakanaReadingEndsBeforeAParticleNoLoanwordEndsIn) {
  // One guess over the whole reading (1000) is cheaper than a guess and the
  // particle (1000 + 800 - 500), but a guess ending in や costs 3000 more;
  // one ending in ト does not (プロンプト).
  const SmallLattice lattice("", {},
                             {{"と", "と", 2, 2, 800}, {"や", "や", 2, 2, 800}},
                             UnknownWords(1000, 0));
  ASSERT_TRUE(lattice.valid());
  EXPECT_EQ(lattice.Best("ぷろぱてぃや"), "プロパティや");
  EXPECT_EQ(lattice.Best("ぷろんぷと"), "プロンプト");
}

TEST(LoanwordPieceTest, WholeReadingAsKatakanaBeatsCheaperWordsOfNoLoanword) {
  // 半 + 蹴る (3200) against the whole reading as katakana (8000, less 5000
  // for being the whole reading typed on its own): a reading typed alone
  // that no word covers whole is most often a loanword. With a particle
  // after it, it is a phrase, and the words win.
  const SmallLattice lattice(
      "はん\t半\t1000\n"
      "ける\t蹴る\t1000\n",
      {{"はん", "半", 1, 1, 1600}, {"ける", "蹴る", 1, 1, 1600}},
      {{"から", "から", 2, 2, 500}, {"の", "の", 2, 2, 500}},
      UnknownWords(0, 2000));
  ASSERT_TRUE(lattice.valid());
  EXPECT_EQ(lattice.Best("はんける"), "ハンケル");
  EXPECT_EQ(lattice.Best("はんけるの"), "半蹴るの");
  EXPECT_EQ(lattice.Best("はんけるから"), "半蹴るから");
}

// A kana pair table: every pair 0 but those given, in hundredths of a nat.
std::vector<int16_t> KanaPairs(
    const std::vector<std::pair<std::u32string, int16_t>>& pairs) {
  const auto symbol = [](char32_t c) -> size_t {
    if (c == LatticeModel::kKanaEdge) return LatticeModel::kKanaPairSymbols - 1;
    if (c == U'ー') return LatticeModel::kKanaPairSymbols - 2;
    return static_cast<size_t>(c - U'ぁ');
  };
  std::vector<int16_t> table(
      LatticeModel::kKanaPairSymbols * LatticeModel::kKanaPairSymbols, 0);
  for (const auto& [pair, score] : pairs) {
    table[symbol(pair[0]) * LatticeModel::kKanaPairSymbols + symbol(pair[1])] =
        score;
  }
  return table;
}

struct KanaPairCase {
  const char* key;
  const char* with_pairs;  // best text with the pair table
  const char* without;     // best text with every pair at 0
};

// The best texts of each case's key over two lattices of the same words,
// kana guessed as katakana at `base_cost` + `char_cost` each: one with the
// kana pair table `pairs`, one without.
void ExpectBestWithAndWithoutPairs(
    const std::string& words, const std::vector<TestModelRow>& content,
    int32_t base_cost, int32_t char_cost,
    const std::vector<std::pair<std::u32string, int16_t>>& pairs,
    const std::vector<KanaPairCase>& cases) {
  TestUnknownWords unknown = UnknownWords(base_cost, char_cost);
  unknown.kana_pairs = KanaPairs(pairs);
  const std::vector<TestModelRow> particles = {{"の", "の", 2, 2, 500}};
  const SmallLattice paired(words, content, particles, unknown);
  const SmallLattice flat(words, content, particles,
                          UnknownWords(base_cost, char_cost));
  ASSERT_TRUE(paired.valid());
  ASSERT_TRUE(flat.valid());
  for (const KanaPairCase& c : cases) {
    EXPECT_EQ(paired.Best(c.key), c.with_pairs) << c.key;
    EXPECT_EQ(flat.Best(c.key), c.without) << c.key;
  }
}

TEST(KanaPairTest, PairsOfKanaDecideWhatIsReadAsAKatakanaWord) {
  // Kana read as katakana cost 500 each, 500 less per nat that their pairs
  // are likelier in a katakana word. Pairs of せんよう look native (-10
  // nats), ぃし of ぱーてぃしょん foreign (2 nats). Each word after the
  // first costs 700 more.
  const std::string words =
      "せんよう\t専用\t1000\n"
      "ぷろぱてぃ\tプロパティ\t1000\n"
      "ぱーてぃ\tパーティ\t1000\n"
      "しょん\tしょん\t1000\n";
  const std::vector<TestModelRow> content = {
      {"せんよう", "専用", 1, 1, 1600},
      {"ぷろぱてぃ", "プロパティ", 1, 1, 1600},
      {"ぱーてぃ", "パーティ", 1, 1, 1600},
      {"しょん", "しょん", 1, 1, 1000}};
  ExpectBestWithAndWithoutPairs(
      words, content, 0, 500,
      {{U"んよ", -500}, {U"よう", -500}, {U"ぃし", 200}},
      {
          // The whole reading as katakana (4500, less 5000 for the whole
          // reading) against 専用 + プロパティ (3900): the native pairs make it
          // 5000 dearer.
          {"せんようぷろぱてぃ", "専用プロパティ", "センヨウプロパティ"},
          // パーティ + しょん (3300) against one katakana word (3500): the
          // foreign pair makes it 1000 cheaper.
          {"ぱーてぃしょんの", "パーティションの", "パーティしょんの"},
      });
}

TEST(KanaPairTest, WholeReadingGuessStopsWhereAKanjiWordTakesOver) {
  // Kana read as katakana cost 1000 each; the whole reading as one guess is
  // 5000 cheaper. がっき looks native (-1 nat: 500 dearer as katakana).
  const std::string words =
      "ぱーかっしょん\tパーカッション\t1000\n"
      "がっき\t楽器\t1000\n";
  const std::vector<TestModelRow> content = {
      {"ぱーかっしょん", "パーカッション", 1, 1, 3000},
      {"がっき", "楽器", 1, 1, 3000}};
  ExpectBestWithAndWithoutPairs(
      words, content, 0, 1000, {{U"がっ", -100}},
      {
          // A listed loanword and a kanji word on native kana (6700) against
          // the whole reading as katakana (10500 less 5000): the guess loses
          // its discount. Without the native pair the discount stands.
          {"ぱーかっしょんがっき", "パーカッション楽器",
           "パーカッションガッキ"},
          // Before kana that are no listed loanword the guess keeps it.
          {"ひるばーとがっき", "ヒルバートガッキ", "ヒルバートガッキ"},
      });
}

TEST(KanaPairTest, GuessStopsBeforeALongKanjiWordEndingIt) {
  // Kana read as katakana cost 1000 each; the whole reading as one guess is
  // 5000 cheaper. んか looks native (-1 nat: 500 dearer as katakana).
  const std::string words =
      "へんかん\t変換\t1000\n"
      "がっき\t楽器\t1000\n";
  const std::vector<TestModelRow> content = {{"へんかん", "変換", 1, 1, 3000},
                                             {"がっき", "楽器", 1, 1, 3000}};
  ExpectBestWithAndWithoutPairs(
      words, content, 0, 1000, {{U"んか", -100}, {U"がっ", -100}},
      {
          // A guess and a kanji word of four kana on native kana (5000 +
          // 3000 + 700) against the whole reading as katakana (9500 less
          // 5000): a guess ending in so long a kanji word costs 5000 more.
          // Without the native pair the whole guess stands.
          {"ひるばーとへんかん", "ヒルバート変換", "ヒルバートヘンカン"},
          // A kanji word of three kana ends loanwords too often by chance.
          {"ひるばーとがっき", "ヒルバートガッキ", "ヒルバートガッキ"},
      });
}

TEST(KanaPairTest, GuessDoesNotSwallowAKanjiWordBesideAListedLoanword) {
  // Kana read as katakana cost 5000 and 1000 each; the whole reading as one
  // guess is 5000 cheaper. れつ looks native (-1 nat: 500 dearer as
  // katakana).
  const std::string words =
      "れつ\t列\t1000\n"
      "べくとる\tベクトル\t1000\n";
  const std::vector<TestModelRow> content = {
      {"れつ", "列", 1, 1, 2000}, {"べくとる", "ベクトル", 1, 1, 2000}};
  ExpectBestWithAndWithoutPairs(
      words, content, 5000, 1000, {{U"れつ", -100}},
      {
          // 列 + ベクトル (2000 + 2000 + 700, and 2000 for a kanji read as two
          // kana beside a katakana word) against the whole reading as one guess
          // (6500): a guess over a kanji word on native kana and a listed
          // loanword costs 5000 more.
          {"れつべくとる", "列ベクトル", "レツベクトル"},
          // Before kana that are no listed loanword the guess stands.
          {"れつべくた", "レツベクタ", "レツベクタ"},
      });
}

TEST(KanaPairTest, GuessInAPhraseDoesNotSwallowLongListedWords) {
  // Kana read as katakana cost 2000 and 500 each; the whole reading as one
  // guess is 5000 cheaper. んぷ looks foreign (1 nat: 500 cheaper as katakana).
  const std::string words =
      "おんぷ\t音符\t1000\n"
      "いど\t井戸\t1000\n"
      "もーど\tモード\t1000\n";
  const std::vector<TestModelRow> content = {{"おんぷ", "音符", 1, 1, 2000},
                                             {"いど", "井戸", 1, 1, 2000},
                                             {"もーど", "モード", 1, 1, 2000}};
  TestUnknownWords unknown = UnknownWords(2000, 500);
  unknown.kana_pairs = KanaPairs({{U"んぷ", 100}});
  const SmallLattice lattice(words, content, {{"を", "を", 2, 2, 500}},
                             unknown);
  ASSERT_TRUE(lattice.valid());
  // 音符 + モード + を (4700) against a guess and を (4500; the whole
  // reading as one guess ending in を costs 3000 more): inside a longer
  // reading, a guess over listed words of three kana each costs 5000 more.
  EXPECT_EQ(lattice.Best("おんぷもーどを"), "音符モードを");
  // A kanji word of two kana on kana that do not look native is too often
  // a piece of a loanword: the guess stands (4500 against 4700).
  EXPECT_EQ(lattice.Best("いどもーどを"), "イドモードを");
  // So does the whole reading typed on its own (-500 against 4700).
  EXPECT_EQ(lattice.Best("おんぷもーど"), "オンプモード");
}

TEST(WordCostTest, FewerLongerWordsWinACloseCall) {
  // 間 + 崇敬 + 式 (2400) against 関数 + 形式 (2600): each word after the
  // first costs 700 more, so the cut into two words wins (3300 against
  // 3800). A particle of one kana costs nothing extra.
  const SmallLattice lattice(
      "かん\t間\t1000\n"
      "すうけい\t崇敬\t1000\n"
      "しき\t式\t1000\n"
      "かんすう\t関数\t1000\n"
      "けいしき\t形式\t1000\n",
      {{"かん", "間", 1, 1, 800},
       {"すうけい", "崇敬", 1, 1, 800},
       {"しき", "式", 1, 1, 800},
       {"かんすう", "関数", 1, 1, 1300},
       {"けいしき", "形式", 1, 1, 1300}},
      {{"の", "の", 2, 2, 500}}, UnknownWords(1000000, 0));
  ASSERT_TRUE(lattice.valid());
  const std::vector<LatticePath> paths = lattice.Paths("かんすうけいしきの", 2);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].text, "関数形式の");
  EXPECT_EQ(paths[0].cost, 1300 + 1300 + 700 - 500 + 500);
  EXPECT_EQ(paths[1].text, "間崇敬式の");
  EXPECT_EQ(paths[1].cost, 800 * 3 + 700 * 2 - 500 + 500);
}

TEST(WordCostTest, AKanjiReadAsOneKanaLeadsALongerReadingDearly) {
  // 湯 + 憂さ (500 + 500 + 700 for the second word) against 有 + the
  // particle さ (1900 + 500 - 500): a kanji read as one kana that begins a
  // reading of three kana or more pays 1500 more, so 有さ wins.
  const SmallLattice lattice(
      "ゆ\t湯\t1000\n"
      "うさ\t憂さ\t1000\n"
      "ゆう\t有\t1000\n",
      {{"ゆ", "湯", 1, 1, 500},
       {"うさ", "憂さ", 1, 1, 500},
       {"ゆう", "有", 1, 1, 1900}},
      {{"さ", "さ", 2, 2, 500}}, UnknownWords(1000000, 0));
  ASSERT_TRUE(lattice.valid());
  const std::vector<LatticePath> paths = lattice.Paths("ゆうさ", 2);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].text, "有さ");
  EXPECT_EQ(paths[0].cost, 1900 + 500 - 500);
  EXPECT_EQ(paths[1].text, "湯憂さ");
  EXPECT_EQ(paths[1].cost, 500 + 1500 + 500 + 700);
  // A reading of two kana is often that kanji and a particle (湯を).
  EXPECT_EQ(lattice.Best("ゆさ"), "湯さ");
}

TEST(LatticeModelTest, RefusesDamagedBytes) {
  const std::string good = BuildModel(2, {0, 1, 2, 3}, {{"あ", "亜", 1, 1, 10}},
                                      {{"に", "に", 1, 0, 5}});
  ASSERT_TRUE(LatticeModel::Parse(good).has_value());
  const std::vector<std::string> bad = {
      "",
      good.substr(0, good.size() - 1),
      "XVLM" + good.substr(4),
      good + "x",
      BuildModel(2, {0, 1, 2, 3}, {{"あ", "亜", 2, 1, 10}}, {}),
      BuildModel(2, {0, 1, 2, 3}, {}, {{"に", "に", 1, 9, 5}}),
      BuildModel(2, {0, 1, 2, 3}, {},
                 {{"に", "に", 1, 0, 5}, {"あ", "あ", 1, 0, 5}}),
  };
  for (const std::string& bytes : bad) {
    EXPECT_FALSE(LatticeModel::Parse(bytes).has_value()) << bytes.size();
  }
}

TEST(LatticeModelTest, LooksUpWordsExtrasAndConnections) {
  const std::string bytes = BuildModel(
      2, {0, 1, 2, 3}, {{"あ", "亜", 1, 0, 10}, {"い", "胃", 0, 1, 7}},
      {{"に", "に", 1, 0, 5}, {"に", "似", 0, 1, 6}});
  const std::optional<LatticeModel> model = LatticeModel::Parse(bytes);
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->connection(1, 0), 2);
  EXPECT_EQ(model->connection(0, 1), 1);
  EXPECT_EQ(model->connection(5, 0), 0);
  const auto a = model->find("あ", "亜");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->left, 1);
  EXPECT_EQ(a->cost, 10);
  EXPECT_FALSE(model->find("あ", "胃").has_value());
  std::vector<ModelWord> extras;
  model->extra_words("に", &extras);
  ASSERT_EQ(extras.size(), 2u);
  EXPECT_EQ(extras[1].word, "似");
  extras.clear();
  model->extra_words("ぬ", &extras);
  EXPECT_TRUE(extras.empty());
}

TEST(KanaNounTest, OneHiraganaFiledAsAPlainNounCostsMore) {
  // ば filed as a plain noun (the kana spelling of 場) covers the end of
  // そるば cheaply (ソル + ば + の, 1700), but one hiragana as a noun costs
  // 6000 more, so the katakana reading of the word wins (ソルバ + の, 6000,
  // against ソル + バノ, 6600).
  // The same kana filed as a particle pays nothing more (ソル + ば + の,
  // 4700 with the particles' connection).
  const std::vector<TestModelRow> functions = {{"の", "の", 2, 2, 500}};
  const SmallLattice noun(
      "そる\tソル\t1000\nば\tば\t1000\n",
      {{"そる", "ソル", 1, 1, 1600}, {"ば", "ば", 1, 1, 100}}, functions,
      UnknownWords(3000, 1000));
  ASSERT_TRUE(noun.valid());
  EXPECT_EQ(noun.Best("そるばの"), "ソルバの");
  const SmallLattice particle(
      "そる\tソル\t1000\nば\tば\t1000\n",
      {{"そる", "ソル", 1, 1, 1600}, {"ば", "ば", 2, 2, 100}}, functions,
      UnknownWords(3000, 1000));
  ASSERT_TRUE(particle.valid());
  EXPECT_EQ(particle.Best("そるばの"), "ソルばの");
}

TEST(LoanwordCutTest, ListedLoanwordIsNotCutBeforeItsLastKana) {
  // ショー + と + パス (1600) is cheaper than ショート + パス (3500), but
  // ショート is a listed word over both, so cutting it before its last kana
  // costs 3000 more. Without such a word, と stays a particle.
  const std::vector<TestModelRow> functions = {{"と", "と", 2, 2, 100}};
  const std::vector<TestModelRow> words = {{"しょー", "ショー", 1, 1, 1000},
                                           {"ぱす", "パス", 1, 1, 1000}};
  std::vector<TestModelRow> with_word = words;
  with_word.push_back({"しょーと", "ショート", 1, 1, 2500});
  const SmallLattice listed(
      "しょー\tショー\t1000\nしょーと\tショート\t1000\nぱす\tパス\t1000\n",
      with_word, functions, UnknownWords(1000000, 0));
  ASSERT_TRUE(listed.valid());
  EXPECT_EQ(listed.Best("しょーとぱす"), "ショートパス");
  const SmallLattice unlisted("しょー\tショー\t1000\nぱす\tパス\t1000\n", words,
                              functions, UnknownWords(1000000, 0));
  ASSERT_TRUE(unlisted.valid());
  EXPECT_EQ(unlisted.Best("しょーとぱす"), "ショーとパス");
}

TEST(LoanwordCutTest, ListedLoanwordIsNotCutBeforeAKanjiWord) {
  // ゲー + 投影 (1000 + 1000 + 700) is cheaper than ゲートウエイ (3000), but
  // ゲートウエイ is a listed word over both, so cutting it before the kanji
  // word costs 3000 more. Without such a word the cut stands.
  const std::vector<TestModelRow> words = {{"げー", "ゲー", 1, 1, 1000},
                                           {"とうえい", "投影", 1, 1, 1000}};
  std::vector<TestModelRow> with_word = words;
  with_word.push_back({"げーとうえい", "ゲートウエイ", 1, 1, 3000});
  const std::string texts = "げー\tゲー\t1000\nとうえい\t投影\t1000\n";
  const SmallLattice listed(texts + "げーとうえい\tゲートウエイ\t1000\n",
                            with_word, {}, UnknownWords(1000000, 0));
  ASSERT_TRUE(listed.valid());
  EXPECT_EQ(listed.Best("げーとうえい"), "ゲートウエイ");
  const SmallLattice unlisted(texts, words, {}, UnknownWords(1000000, 0));
  ASSERT_TRUE(unlisted.valid());
  EXPECT_EQ(unlisted.Best("げーとうえい"), "ゲー投影");
}

TEST(LoanwordPieceTest, GuessDoesNotJoinListedLoanwordsOverAParticle) {
  // Kana read as katakana cost 500 each; the whole reading as one guess is
  // 5000 cheaper. ソルバ + が + コール (1000 + 100 - 500 + 1000 + 700)
  // against the whole reading as one guess (3500 - 5000): a guess over a
  // particle between two listed loanwords costs 5000 more.
  const SmallLattice lattice(
      "そるば\tソルバ\t1000\nこーる\tコール\t1000\n",
      {{"そるば", "ソルバ", 1, 1, 1000}, {"こーる", "コール", 1, 1, 1000}},
      {{"が", "が", 2, 2, 100}, {"の", "の", 2, 2, 100}}, UnknownWords(0, 500));
  ASSERT_TRUE(lattice.valid());
  EXPECT_EQ(lattice.Best("そるばがこーる"), "ソルバがコール");
  // Without a listed loanword after the particle the guess stands, and so
  // it does over a kana that ends loanwords (ノ of ピアノ).
  EXPECT_EQ(lattice.Best("そるばがこーど"), "ソルバガコード");
  EXPECT_EQ(lattice.Best("そるばのこーる"), "ソルバノコール");
}

TEST(LoanwordPieceTest, GuessDoesNotExtendAListedLoanwordByAWord) {
  // Kana read as katakana cost 3000 and 200 each. インストール + 後 + は
  // (1000 + 1000 + 700 + 4000 for a kanji read as one kana beside a
  // katakana word, + 100 - 500) against a guess over インストール and ご
  // with は (4400 + 100 - 500): a guess that is a listed loanword and one
  // kana that is a word of its own costs 3000 more.
  const SmallLattice lattice(
      "いんすとーる\tインストール\t1000\nご\t後\t1000\n",
      {{"いんすとーる", "インストール", 1, 1, 1000}, {"ご", "後", 1, 1, 1000}},
      {{"は", "は", 2, 2, 100}}, UnknownWords(3000, 200));
  ASSERT_TRUE(lattice.valid());
  EXPECT_EQ(lattice.Best("いんすとーるごは"), "インストール後は");
  // A kana that is no word of its own ends the guess.
  EXPECT_EQ(lattice.Best("いんすとーるぶは"), "インストールブは");

  // Typed on its own: スティッフ + な (4000 + 100 - 500) against the whole
  // reading as one guess (4200 less 5000): the guess loses its discount, which
  // is more than the 3000 of a guess inside a longer reading.
  const SmallLattice alone("すてぃっふ\tスティッフ\t1000\n",
                           {{"すてぃっふ", "スティッフ", 1, 1, 4000}},
                           {{"な", "な", 2, 2, 100}}, UnknownWords(3000, 200));
  ASSERT_TRUE(alone.valid());
  EXPECT_EQ(alone.Best("すてぃっふな"), "スティッフな");
}

TEST(LoanwordPieceTest, OneKanaKatakanaWordBesideKanjiCostsMore) {
  // Listed katakana words of one kana (ミ, メ: names of notes) cost 3000 more
  // beside a word with kanji, and as much again where they lead a reading
  // of three kana or more.
  const SmallLattice lattice(
      "み\tミ\t1000\nみ\t未\t1000\nめ\tメ\t1000\nめ\t目\t1000\n"
      "にばん\t二番\t1000\nせつぞく\t接続\t1000\n",
      {{"み", "ミ", 1, 1, 1000},
       {"み", "未", 1, 1, 3000},
       {"め", "メ", 1, 1, 1000},
       {"め", "目", 1, 1, 2000},
       {"にばん", "二番", 1, 1, 1000},
       {"せつぞく", "接続", 1, 1, 1000}},
      {}, UnknownWords(1000000, 0));
  ASSERT_TRUE(lattice.valid());
  // 二番 + 目 (3700) against 二番 + メ (2700 + 3000).
  EXPECT_EQ(lattice.Best("にばんめ"), "二番目");
  // 未 + 接続 (3000 + 1500 for a kanji read as one kana leading + 1700)
  // against ミ + 接続 (2700 + 3000 + 3000).
  EXPECT_EQ(lattice.Best("みせつぞく"), "未接続");
}

TEST(LoanwordPieceTest, APolitePrefixInKanaGoesBeforeNoLoanword) {
  // ご + ラン (500 + 1000 + 700) undercuts ご覧 (3000) unless a katakana word
  // after the prefix pays 5000; before a kanji word the prefix joins freely.
  const SmallLattice lattice(
      "ごらん\tご覧\t1000\nらん\tラン\t1000\nりよう\t利用\t1000\n",
      {{"ごらん", "ご覧", 1, 1, 3000},
       {"らん", "ラン", 1, 1, 1000},
       {"りよう", "利用", 1, 1, 1000}},
      {{"ご", "ご", 2, 2, 500}}, UnknownWords(1000000, 0));
  ASSERT_TRUE(lattice.valid());
  EXPECT_EQ(lattice.Best("ごらん"), "ご覧");
  EXPECT_EQ(lattice.Best("ごりよう"), "ご利用");
}

TEST(WordCostTest, WordsTheTextWritesSideBySideGoTogether) {
  // 高速 is the cheaper word of こうそく, but the counted text writes
  // グリッド + 拘束: that pair costs 2000 less, in that order only.
  TestUnknownWords unknown = UnknownWords(1000000, 0);
  unknown.neighbours = {{"グリッド", "拘束"}};
  const SmallLattice lattice(
      "ぐりっど\tグリッド\t1000\nこうそく\t高速\t1000\nこうそく\t拘束\t900\n",
      {{"ぐりっど", "グリッド", 1, 1, 1000},
       {"こうそく", "高速", 1, 1, 1000},
       {"こうそく", "拘束", 1, 1, 2000}},
      {{"を", "を", 2, 2, 500}}, unknown);
  ASSERT_TRUE(lattice.valid());
  EXPECT_EQ(lattice.Best("ぐりっどこうそくを"), "グリッド拘束を");
  EXPECT_EQ(lattice.Best("こうそくぐりっど"), "高速グリッド");
  EXPECT_EQ(lattice.Best("こうそくを"), "高速を");
}

TEST(LoanwordPieceTest, ReadingEndingInANegativeIsNoLoanword) {
  // The whole reading as katakana (10000, less 5000 for being the whole
  // reading) would beat 渡せ + ない (5500), but a reading that ends in ない
  // is a negative, not a loanword, and gets no discount.
  const SmallLattice lattice(
      "わたせ\t渡せ\t1000\n", {{"わたせ", "渡せ", 1, 1, 5500}},
      {{"ない", "ない", 2, 2, 500}}, UnknownWords(0, 2000));
  ASSERT_TRUE(lattice.valid());
  EXPECT_EQ(lattice.Best("わたせない"), "渡せない");
}

TEST(LeaningNounTest, StandingClassLetsItFollowATopicParticle) {
  // 以下 filed only as leaning on what comes before (here in the particles'
  // class, which follows a particle dearly) loses to the noun 配下 after
  // リスト (3000 against 9000 for リスト + は + 以下 + の). Given the class of
  // a noun that stands on its own as well, as the generator gives such kanji
  // nouns, リスト + は + 以下 + の costs 2000 and wins.
  const std::string words =
      "りすと\tリスト\t1000\nはいか\t配下\t1000\nいか\t以下\t1000\n";
  const std::vector<TestModelRow> content = {{"りすと", "リスト", 1, 1, 1000},
                                             {"はいか", "配下", 1, 1, 2000},
                                             {"いか", "以下", 2, 2, 1500}};
  // Extra words go sorted by reading.
  std::vector<TestModelRow> functions = {{"の", "の", 2, 2, 500},
                                         {"は", "は", 2, 2, 500}};
  const SmallLattice leaning(words, content, functions,
                             UnknownWords(1000000, 0));
  ASSERT_TRUE(leaning.valid());
  EXPECT_EQ(leaning.Best("りすとはいかの"), "リスト配下の");
  functions.insert(functions.begin(), {"いか", "以下", 1, 1, 1000});
  const SmallLattice standing(words, content, functions,
                              UnknownWords(1000000, 0));
  ASSERT_TRUE(standing.valid());
  EXPECT_EQ(standing.Best("りすとはいかの"), "リストは以下の");
}

}  // namespace
}  // namespace TavioIME
