#ifndef TAVIOIME_TESTING_RANKING_SMALL_DICTIONARY_TEST_DATA_H_
#define TAVIOIME_TESTING_RANKING_SMALL_DICTIONARY_TEST_DATA_H_

// The small dictionary the engine's tests convert against. Scores are chosen
// so that every expected order can be worked out by hand; some words are
// made up so that each reading has exactly the entries a case needs.

#include "testing/ranking/fixture_dictionary.h"

namespace TavioIME {

inline FixtureTexts SmallDictionaryTexts() {
  FixtureTexts t;
  t.sources[0] =  // core vocabulary
      "# reading\tword\tscore\n"
      "かんじ\t漢字\t2500\n"
      "かんじ\t感じ\t2480\n"
      "きしゃ\t記者\t2500\n"
      "わたし\t私\t2500\n"
      "みる\t見る\t2500\n"
      "を\t乎\t100\n"
      "えもじ\t絵文字\t2500\n"
      "もじ\t文字\t2500\n"
      "きごう\t記号\t2500\n"
      "かおもじ\t顔文字\t2500\n"
      "やま\t山\t2500\n"
      "やま\t矢間\t2400\n"
      "かわ\t川\t2500\n"
      "かわ\t河\t2450\n";
  t.sources[1] =  // main vocabulary
      "# reading\tword\tscore\n"
      "かんじ\t幹事\t950\n"
      "かんじる\t感じる\t2500\n"
      "きしゃ\t汽車\t940\n"
      "きごう\t★\t3000\n"
      "かっこ\t()\t900\n"
      "ほしえー\t★A\t900\n"
      "かお\t顔\t1000\n"
      "かお\t(-_-)\t900\n"
      "あい\t愛\t1000\n"
      "あい\t藍\t990\n"
      "うえお\t植尾\t900\n"
      "あいう\t阿伊宇\t900\n"
      "えお\t絵尾\t900\n"
      "かき\t柿\t1000\n"
      "かき\t牡蠣\t990\n"
      "くけ\t区毛\t1000\n"
      "こさ\t古佐\t1000\n"
      "さし\tさし\t1000\n"
      "すせ\tすせ\t1000\n"
      "たなか\t棚か\t900\n";
  t.sources[2] =  // loanwords
      "# reading\tword\tscore\n"
      "こんぴゅーたー\tコンピューター\t2400\n";
  t.sources[3] =  // emoji and kaomoji
      "# emoji\n# kaomoji\n# reading\temoji_or_kaomoji\tscore\n"
      "えがお\t😀\t1000\n"
      "えがお\t(^_^)\t950\n"
      "えがお\tsmile\t900\n"
      "えもじ\t🎉\t1000\n";
  t.sources[4] =  // person names
      "# reading\tname\tscore\n"
      "たなか\t田中\t920\n"
      "たなか\t田仲\t900\n";
  t.sources[5] =  // places and stations
      "# reading\tplace_or_station\tscore\tkind\n"
      "たなか\t棚下\t940\tplace\n"
      "きょうと\t京都\t1100\tplace\n"
      "きょうと\t京都駅\t980\tstation\n"
      "たなかえき\t田中駅\t980\tstation\n";
  t.sources[6] =  // translations, each also filed in reverse
      "# query\ttranslation\tscore\n"
      "きしゃ\treporter\t1000\n"
      "cat\t猫\t1000\n"
      "ねこ\tcat\t1000\n";
  return t;
}

}  // namespace TavioIME

#endif  // TAVIOIME_TESTING_RANKING_SMALL_DICTIONARY_TEST_DATA_H_
