/*
 * Runs the dictionary text parser, its score and key helpers, the map builder and the string table
 * over small literal inputs. The parser tests are mostly tables: each row is parsed into a
 * ReadingMap, which dump() flattens to strings that are compared in order with the expected list.
 * One comparison thus covers the keys, the numbering of readings, the sorting of entries and their
 * categories. The remaining tests build a map or a table directly and query it through its lookup
 * functions.
 */
#include "service/dictionary/dictionary_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace TavioIME {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Every entry as "reading|word|score|category", readings in the order they
// were first met, entries in stored order.
std::vector<std::string> dump(const ReadingMap& map) {
  std::vector<std::string> out;
  for (size_t i = 0; i < map.size(); ++i) {
    for (const EntryView& e : map.entries(i)) {
      // Checked here because the match kind is not part of the dumped string.
      EXPECT_EQ(e.match_kind, MatchKind::Exact);
      out.push_back(std::string(map.reading(i)) + "|" + std::string(e.word) +
                    "|" + std::to_string(e.score) + "|" +
                    std::to_string(static_cast<int>(e.category)));
    }
  }
  return out;
}

// One row of a parser table. `expected` is in the format of dump(), so its last field is the
// number of the EntryCategory, for example 2 for PlaceName and 3 for StationName.
struct Case {
  const char* name;
  std::vector<std::string_view> texts;
  EntryCategory category;
  bool kind_column;
  std::vector<std::string> expected;
};

constexpr EntryCategory kGeneral = EntryCategory::General;
constexpr EntryCategory kPlace = EntryCategory::PlaceName;
constexpr EntryCategory kTranslation = EntryCategory::Translation;

TEST(ParseDictionaryText, LineFormat) {
  // The line is trimmed before it is split, so outer TABs vanish: "か\t蚊\t" is left with two fields
  // and is skipped, while "か\t蚊\t\tx" keeps its empty score field and gets the default score 100.
  // In the kind column the match is case-sensitive: "Station" keeps the default category 2,
  // whereas "station " loses its space and gives 3.
  const Case kCases[] = {
      {"empty text", {""}, kGeneral, false, {}},
      {"two fields are skipped", {"か\t蚊\n"}, kGeneral, false, {}},
      {"a TAB after the word is trimmed away",
       {"か\t蚊\t\n"},
       kGeneral,
       false,
       {}},
      {"empty score with a fourth field",
       {"か\t蚊\t\tx\n"},
       kGeneral,
       false,
       {"か|蚊|100|0"}},
      {"header and comments",
       {"# reading\tword\tscore\n  \t# x\ty\t1\n\n \xE3\x80\x80 \nか\t蚊\t5"},
       kGeneral,
       false,
       {"か|蚊|5|0"}},
      {"# later in a line is text",
       {"か#\t蚊#\t7\n"},
       kGeneral,
       false,
       {"か#|蚊#|7|0"}},
      {"CRLF and no final LF",
       {"か\t蚊\t5\r\nき\t木\t6"},
       kGeneral,
       false,
       {"か|蚊|5|0", "き|木|6|0"}},
      {"fields and line trimmed",
       {" \xE3\x80\x80か \t\xC2\xA0蚊\xE3\x80\x80\t5 \n"},
       kGeneral,
       false,
       {"か|蚊|5|0"}},
      {"fields after the fourth are ignored",
       {"か\t蚊\t5\tstation\tmore\n"},
       kPlace,
       true,
       {"か|蚊|5|3"}},
      {"an empty word is kept", {"か\t \t5\n"}, kGeneral, false, {"か||5|0"}},
      {"leading TABs go with the line trim",
       {"\t\t5\n\tか\t蚊\t5\n"},
       kGeneral,
       false,
       {"か|蚊|5|0"}},
      {"katakana readings fold into the hiragana key",
       {"カ\t蚊\t5\nか\t可\t4\nATM\tエーティーエム\t3\n"},
       kGeneral,
       false,
       {"か|蚊|5|0", "か|可|4|0", "ATM|エーティーエム|3|0"}},
      {"duplicates are kept, ties keep file order, higher first",
       {"か\t可\t5\nか\t蚊\t9\nか\t可\t5\nか\t課\t5\n"},
       kGeneral,
       false,
       {"か|蚊|9|0", "か|可|5|0", "か|可|5|0", "か|課|5|0"}},
      {"a first text's entries come before a second text's",
       {"か\t蚊\t5\n", "か\t課\t5\nか\t香\t6\n"},
       kGeneral,
       false,
       {"か|香|6|0", "か|蚊|5|0", "か|課|5|0"}},
      {"kind column",
       {"あ\t阿\t1\tstation\nい\t井\t1\tStation\nう\t宇\t1\tplace\n"
        "え\t江\t1\nお\t尾\t1\tstation \n"},
       kPlace,
       true,
       {"あ|阿|1|3", "い|井|1|2", "う|宇|1|2", "え|江|1|2", "お|尾|1|3"}},
      {"kind column off",
       {"あ\t阿\t1\tstation\n"},
       kGeneral,
       false,
       {"あ|阿|1|0"}},
  };
  for (const Case& c : kCases) {
    ReadingMap map = parse_dictionary_text(c.texts, c.category, c.kind_column);
    EXPECT_THAT(dump(map), ElementsAreArray(c.expected)) << c.name;
  }
}

TEST(ParseDictionaryText, Scores) {
  struct ScoreCase {
    std::string_view field;
    uint32_t expected;
  };
  // An expected 100 means that the field was rejected, since no row spells out 100 itself. The
  // limit lies between 4294967295, the largest uint32_t, and 4294967296, which falls back.
  const ScoreCase kCases[] = {
      {"25", 25},
      {"+25", 25},
      {"0", 0},
      {"007", 7},
      {"-5", 100},
      {"2.5", 100},
      {"4294967295", 4294967295u},
      {"4294967296", 100},
      {"99999999999999999999", 100},
      {" 25", 100},
      {"25 ", 100},
      {"+", 100},
      {"-", 100},
      {"", 100},
      {"++1", 100},
      {"1e3", 100},
      {"２５", 100},
  };
  for (const ScoreCase& c : kCases) {
    EXPECT_EQ(parse_score(c.field, 100), c.expected) << c.field;
    // Inside a line, a space before a middle score field survives trimming.
    std::string line = "か\t蚊\t" + std::string(c.field) + "\tx";
    ReadingMap map = parse_dictionary_text({line}, kGeneral, false);
    // Fatal on failure, because the next line indexes the range and operator[] does no bounds
    // check.
    ASSERT_EQ(map.find("か").size(), 1u) << c.field;
    EXPECT_EQ(map.find("か")[0].score, c.expected) << c.field;
  }
}

TEST(ParseDictionaryText, TranslationsAreFiledBothWays) {
  // Each forward entry is added before its reverse, which fixes the order of the readings: "Hello"
  // yields the key hello, then こんにちは. Keys are folded but words are not, so "OK\tOK" counts as
  // equal and adds only ok|OK, behind the earlier ok|ok of the same score.
  const Case kCases[] = {
      {"Latin reading, kanji word",
       {"a bit\t些し\t1000\n"},
       kTranslation,
       false,
       {"a bit|些し|1000|4", "些し|a bit|1000|4"}},
      {"katakana reading: the reverse word is katakana",
       {"ワタリ\tferry\t900\n"},
       kTranslation,
       false,
       {"わたり|ferry|900|4", "ferry|ワタリ|900|4"}},
      {"hiragana reading: the reverse word is katakana",
       {"こうえん\tpark\t900\n"},
       kTranslation,
       false,
       {"こうえん|park|900|4", "park|コウエン|900|4"}},
      {"ASCII is lower-cased as a key, kept as a word",
       {"Hello\tこんにちは\t5\nTV\tテレビ\t6\n"},
       kTranslation,
       false,
       {"hello|こんにちは|5|4", "こんにちは|Hello|5|4", "tv|テレビ|6|4",
        "てれび|TV|6|4"}},
      {"mixed reading is kept as written",
       {"カラオケbox\tkaraoke box\t5\n"},
       kTranslation,
       false,
       {"からおけbox|karaoke box|5|4", "karaoke box|カラオケbox|5|4"}},
      {"reading equal to the word: forward only",
       {"ok\tok\t5\nOK\tOK\t5\nカ\tカ\t5\n"},
       kTranslation,
       false,
       {"ok|ok|5|4", "ok|OK|5|4", "か|カ|5|4"}},
      {"empty word: no reverse pair",
       {"abc\t\t5\n"},
       kTranslation,
       false,
       {"abc||5|4"}},
      {"white-space word: no reverse pair",
       {"abc\t\xE3\x80\x80\t5\n"},
       kTranslation,
       false,
       {"abc||5|4"}},
  };
  for (const Case& c : kCases) {
    ReadingMap map = parse_dictionary_text(c.texts, c.category, c.kind_column);
    EXPECT_THAT(dump(map), ElementsAreArray(c.expected)) << c.name;
  }
}

TEST(ParseDictionaryText, MapOwnsItsTexts) {
  std::string text = "かん\t缶\t5\nカン\t勘\t4\n";
  ReadingMap map = parse_dictionary_text({text}, kGeneral, false);
  // Overwrites the buffer in place at the same length, so a map that still pointed into it would
  // now show x's.
  text.assign(text.size(), 'x');
  ReadingMap moved = std::move(map);
  ReadingMap copy = moved;
  // Drops the other handle, leaving `copy` as the only owner of the shared data.
  moved = ReadingMap();
  EXPECT_THAT(dump(copy), ElementsAre("かん|缶|5|0", "かん|勘|4|0"));
  EXPECT_THAT(copy.find("かん"), ::testing::SizeIs(2));
  // Both lines were filed under the folded key かん, and find() does not fold its argument.
  EXPECT_THAT(copy.find("カン"), IsEmpty());
  EXPECT_THAT(copy.find("か"), IsEmpty());
}

TEST(ReadingMapBuilder, ManyReadingsStayFindable) {
  ReadingMapBuilder builder;
  for (int i = 0; i < 5000; ++i) {
    builder.add("r" + std::to_string(i), "w" + std::to_string(i), i + 1,
                EntryCategory::UserWord);
    // Adds a second entry to one of r0 to r6. For i < 7 that reading was added just above, so the
    // number of readings stays at 5000.
    builder.add("r" + std::to_string(i % 7), "x", 0, EntryCategory::UserWord);
  }
  ReadingMap map = std::move(builder).build();
  EXPECT_EQ(map.size(), 5000u);
  EXPECT_EQ(map.entry_count(), 10000u);
  for (int i = 0; i < 5000; ++i) {
    auto entries = map.find("r" + std::to_string(i));
    ASSERT_FALSE(entries.empty()) << i;
    // 5000 = 7 * 714 + 2, so r0 and r1 hold 1 + 714 + 1 = 716 entries and r2 to r6 hold 715.
    EXPECT_EQ(entries.size(), i < 7 ? 1u + 5000 / 7 + (i < 5000 % 7) : 1u);
    // The "x" entries score 0 and every other entry at least 1, so they sort to the end.
    EXPECT_EQ(entries.back().word, i < 7 ? "x" : "w" + std::to_string(i));
  }
  EXPECT_TRUE(map.find("r5000").empty());
}

// The compact slots of a prebuilt image find what the table finds.
TEST(StringIdTable, CompactSlotsFindTheSameIds) {
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("k" + std::to_string(i));
  // Taken only once `texts` is complete, as growing the vector could move the strings and leave
  // the views dangling.
  std::vector<std::string_view> keys(texts.begin(), texts.end());
  StringIdTable table;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    table.insert_new(hash_text(keys[i]), i);
  }
  const unsigned id_bits = StringIdTable::compact_id_bits(keys.size());
  // Ids run from 0 to 4999, so at least one id value must stay unused; 5000 keys need 13 bits or
  // more.
  EXPECT_GT(size_t{1} << id_bits, keys.size());
  std::vector<uint32_t> compact;
  // Converts slot by slot, keeping the table's length and order.
  for (const StringIdTable::Slot& slot : table.slots()) {
    compact.push_back(StringIdTable::compact_slot(slot, id_bits));
  }
  const auto find = [&](std::string_view key) {
    // The callback decides whether a candidate id really belongs to the key; its range check comes
    // first so that keys[id] is never read out of bounds.
    return StringIdTable::find_in_compact(
        compact, id_bits, hash_text(key),
        [&](uint32_t id) { return id < keys.size() && keys[id] == key; });
  };
  for (uint32_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(find(keys[i]), i) << keys[i];
  }
  for (std::string_view absent : {"", "k5000", "k-1", "x"}) {
    EXPECT_EQ(find(absent), StringIdTable::kNotFound) << absent;
    EXPECT_EQ(table.find(absent, keys), StringIdTable::kNotFound) << absent;
  }
  // The callback accepts every id, so the result can only come from there being no slots.
  EXPECT_EQ(StringIdTable::find_in_compact({}, id_bits, hash_text("k1"),
                                           [](uint32_t) { return true; }),
            StringIdTable::kNotFound);
}

TEST(DictionaryKey, FoldsByCategory) {
  EXPECT_EQ(dictionary_key(" カンジ ", kGeneral), "かんじ");
  // Lower-casing belongs to Translation alone.
  EXPECT_EQ(dictionary_key("ABC", kGeneral), "ABC");
  EXPECT_EQ(dictionary_key("ABC", kTranslation), "abc");
  // A single non-ASCII character makes the whole reading take the folding path, so ABC keeps its
  // case.
  EXPECT_EQ(dictionary_key("ABCカ", kTranslation), "ABCか");
}

}  // namespace
}  // namespace TavioIME
