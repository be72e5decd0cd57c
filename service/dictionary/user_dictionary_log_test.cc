/*
 * Checks the log's text rules on strings alone: which lines replay uses, how counts add up, what
 * survives a cut and what the writers produce. Results are mostly compared as Pairs, so the order
 * of the hash maps doesn't matter. The cut test builds its expectation from replays of single
 * lines, and the compaction test feeds the written text back into replay.
 */
#include "service/dictionary/user_dictionary_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testing/dictionary/user_dictionary_pairs_test_util.h"

namespace TavioIME {
namespace {

using namespace std::string_literals;

struct ReplayCase {
  const char* name;
  std::string text;
  Pairs expected;
};

TEST(UserDictionaryLogTest, ReplaysOnlyWellFormedCompleteRecords) {
  // Texts with NUL bytes need the s suffix: a plain literal made into a std::string would end at
  // its first NUL. The good line after the malformed ones shows that skipping doesn't stop the
  // replay.
  const ReplayCase cases[] = {
      {"empty", "", {}},
      {"two records",
       "かんじ\t漢字\t1\nかんじ\t感じ\t3\n",
       {{{"かんじ", "漢字"}, 1}, {{"かんじ", "感じ"}, 3}}},
      {"repeated pair sums", "a\tb\t1\na\tb\t1\na\tb\t5\n", {{{"a", "b"}, 7}}},
      {"final piece without LF ignored", "a\tb\t1\nc\td\t1", {{{"a", "b"}, 1}}},
      {"CR before LF dropped",
       "a\tb\t2\r\nc\td\t1\r\r\n",
       {{{"a", "b"}, 2}, {{"c", "d"}, 1}}},
      {"leading plus and zeros",
       "a\tb\t+5\nc\td\t007\n",
       {{{"a", "b"}, 5}, {{"c", "d"}, 7}}},
      {"largest count", "a\tb\t4294967295\n", {{{"a", "b"}, 4294967295u}}},
      {"sum saturates",
       "a\tb\t4294967295\na\tb\t1\na\tb\t4294967295\n",
       {{{"a", "b"}, 4294967295u}}},
      {"fields kept as written",
       " a\tB \t1\nカナ\tx\t1\n",
       {{{" a", "B "}, 1}, {{"カナ", "x"}, 1}}},
      {"malformed lines skipped",
       "two\tfields\n"
       "four\tfields\there\t1\n"
       "\tempty reading\t1\n"
       "empty word\t\t1\n"
       "zero\tcount\t0\n"
       "negative\tcount\t-1\n"
       "overflow\tcount\t4294967296\n"
       "lone\tplus\t+\n"
       "no\tcount\t\n"
       "spaced\tcount\t 1\n"
       "trailing\tspace\t1 \n"
       "hex\tcount\t0x1\n"
       "\n"
       "\0\0\0\0\n"
       "ok\tline\t1\n"s,
       {{{"ok", "line"}, 1}}},
      {"torn tail of zeros closed by a later LF",
       "a\tb\t1\n\0\0\0\nc\td\t1\n"s,
       {{{"a", "b"}, 1}, {{"c", "d"}, 1}}},
  };
  for (const ReplayCase& c : cases) {
    EXPECT_EQ(replayed(c.text), c.expected) << c.name;
  }
}

TEST(UserDictionaryLogTest, ReplayAddsToExistingCountsAndReportsLinesUsed) {
  UserCounts counts;
  // Starts 5 below the limit: adding 3 gives 4294967293, and the later 9 would pass the limit by
  // 7, so the count stops there.
  add_user_uses("a", "b", 4294967290u, &counts);
  EXPECT_EQ(replay_user_dictionary_log("a\tb\t3\nbad\nc\td\t1\n", &counts), 2u);
  EXPECT_EQ(to_pairs(counts),
            (Pairs{{{"a", "b"}, 4294967293u}, {{"c", "d"}, 1}}));
  EXPECT_EQ(replay_user_dictionary_log("a\tb\t9\n", &counts), 1u);
  EXPECT_EQ(counts["a"]["b"], kMaxUseCount);
}

// Whatever byte a crash stops the log at, loading keeps exactly the records
// whose LF made it to the disk.
TEST(UserDictionaryLogTest, LogCutAtEveryByteKeepsEveryCompleteRecord) {
  // Seven lines, six of them records. Multi-byte characters and a CR before an LF make some cuts
  // fall inside a character or between CR and LF.
  const std::string log =
      "かんじ\t漢字\t1\n"
      "かんじ\t感じ\t12\n"
      "broken line\n"
      "がっこう\t学校\t1\r\n"
      "かんじ\t漢字\t1\n"
      "vかお\t(^_^)\t4294967295\n"
      "ゔぇもじ\t😀\t1\n";
  // Each record with the offset of its LF.
  std::vector<std::tuple<size_t, std::string, std::string, uint32_t>> records;
  // Each line is replayed alone with its LF, so the broken one yields no pair and adds no record.
  for (size_t start = 0, end;
       (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    Pairs one = replayed(log.substr(start, end - start + 1));
    for (const auto& [pair, count] : one) {
      records.emplace_back(end, pair.first, pair.second, count);
    }
  }
  ASSERT_EQ(records.size(), 6u);
  for (size_t cut = 0; cut <= log.size(); ++cut) {
    Pairs expected;
    for (const auto& [lf, reading, word, count] : records) {
      // The first `cut` bytes hold offsets 0 to cut - 1. With an LF at offset 5, cut 5 loses the
      // record and cut 6 keeps it.
      if (lf < cut) {
        uint32_t& total = expected[{reading, word}];
        total = add_saturating(total, count);
      }
    }
    ASSERT_EQ(replayed(std::string_view(log).substr(0, cut)), expected)
        << "cut at byte " << cut;
  }
}

TEST(UserDictionaryLogTest, RecordsHaveTheLogLineShape) {
  std::string out = "x\n";
  append_user_dictionary_record("かな", "仮名", 1, &out);
  append_user_dictionary_record("a", "b", 4294967295u, &out);
  EXPECT_EQ(out, "x\nかな\t仮名\t1\na\tb\t4294967295\n");
  // Sizes are in bytes, not characters: 6 + 6 for the two texts and 4 for the TABs, digit and LF
  // make 16.
  EXPECT_EQ(user_dictionary_use_record_bytes("かな", "仮名"),
            std::string("かな\t仮名\t1\n").size());
}

TEST(UserDictionaryLogTest, CompactionSortsByBytesAndKeepsEveryCount) {
  UserCounts counts;
  // The two single uses of かんじ/漢字 merge into 2. In byte order "B" goes before "b", かん before the
  // longer かんじ, and 感 before 漢.
  replay_user_dictionary_log(
      "かんじ\t漢字\t1\nb\tz\t1\nかんじ\t感じ\t2\nB\ty\t1\nかんじ\t漢字\t1\n"
      "b\ta\t4294967295\nかん\t缶\t1\n",
      &counts);
  std::string compacted = compact_user_dictionary_log(counts);
  EXPECT_EQ(compacted,
            "B\ty\t1\n"
            "b\ta\t4294967295\n"
            "b\tz\t1\n"
            "かん\t缶\t1\n"
            "かんじ\t感じ\t2\n"
            "かんじ\t漢字\t2\n");
  EXPECT_EQ(replayed(compacted), to_pairs(counts));
  EXPECT_EQ(compact_user_dictionary_log(UserCounts()), "");
}

TEST(UserDictionaryLogTest, AdditionSaturates) {
  EXPECT_EQ(add_saturating(1, 2), 3u);
  // This sum reaches the limit exactly; the next two would pass it.
  EXPECT_EQ(add_saturating(4294967294u, 1), 4294967295u);
  EXPECT_EQ(add_saturating(4294967295u, 1), 4294967295u);
  EXPECT_EQ(add_saturating(4294967295u, 4294967295u), 4294967295u);
}

}  // namespace
}  // namespace TavioIME
