// Checks the committed system dictionary texts: every data line parses, the
// readings are of the kind each source's role allows, stations are stations,
// and the everyday conversions of quality.tsv come out in the expected order
// at least as often as quality_floor.txt records.
//
// The texts are read from the source tree (TAVIO_DICTIONARY_DATA_DIR), so the
// test judges exactly the files that are committed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "service/dictionary/dictionary_text.h"

namespace TavioIME {
namespace {

std::string ReadFile(const std::string& name) {
  std::ifstream in(std::string(TAVIO_DICTIONARY_DATA_DIR) + "/" + name,
                   std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Decodes UTF-8 into code points; an invalid sequence yields 0xFFFD.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

bool IsKana(char32_t c) {
  return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) ||
         c == 0x30FC;
}

bool AllKana(std::string_view s) {
  std::u32string cps = Decode(s);
  return !cps.empty() && std::all_of(cps.begin(), cps.end(), IsKana);
}

bool UpperAcronym(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

bool PrintableAscii(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
           return c >= 0x20 && c < 0x7F;
         });
}

enum class ReadingRule { Kana, KanaOrAcronym, KanaOrLatinQuery };

struct SourceText {
  int source;
  const char* file;
  EntryCategory category;
  bool kind_column;
  ReadingRule rule;
  uint32_t min_score;
  uint32_t max_score;
};

// The roles of the seven sources: which readings they file, and the score
// band that makes the engine put everyday words first (core above the main
// vocabulary, kana function words above both).
const SourceText kTexts[] = {
    {1, "core.tsv", EntryCategory::General, false, ReadingRule::Kana, 2300, 2500},
    {2, "main.tsv", EntryCategory::General, false, ReadingRule::Kana, 650, 3500},
    {2, "main_supplementary.tsv", EntryCategory::General, false,
     ReadingRule::Kana, 650, 3500},
    {3, "loanwords.tsv", EntryCategory::General, false,
     ReadingRule::KanaOrAcronym, 650, 3400},
    {4, "emoji.tsv", EntryCategory::EmojiKaomoji, false, ReadingRule::Kana, 100,
     2000},
    {5, "person_names.tsv", EntryCategory::PersonName, false, ReadingRule::Kana,
     850, 3300},
    {5, "person_names_supplementary.tsv", EntryCategory::PersonName, false,
     ReadingRule::Kana, 850, 3300},
    {6, "places.tsv", EntryCategory::PlaceName, true, ReadingRule::Kana, 800,
     1200},
    {6, "places_supplementary.tsv", EntryCategory::PlaceName, true,
     ReadingRule::Kana, 800, 1200},
    {7, "translations.tsv", EntryCategory::Translation, false,
     ReadingRule::KanaOrLatinQuery, 900, 3600},
    {7, "translations_supplementary.tsv", EntryCategory::Translation, false,
     ReadingRule::KanaOrLatinQuery, 900, 3600},
};

// The line as the parser sees it: without CR and surrounding ASCII white
// space (the generator writes no other white space at line ends).
std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && std::string_view(" \t\r").find(line.back()) !=
                              std::string_view::npos)
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
    line.remove_prefix(1);
  return line;
}

void PrintTo(const SourceText& t, std::ostream* os) { *os << t.file; }

class DictionaryDataTest : public ::testing::TestWithParam<SourceText> {};

TEST_P(DictionaryDataTest, EveryLineParsesWithAReadingOfItsRole) {
  const SourceText& t = GetParam();
  std::string text = ReadFile(t.file);
  ASSERT_FALSE(text.empty()) << t.file << " is missing or empty";
  ASSERT_EQ(text.back(), '\n') << t.file;

  size_t data_lines = 0;
  size_t stations = 0;
  size_t bad = 0;
  for (std::string_view raw : Split(text, '\n')) {
    std::string_view line = TrimLine(raw);
    if (line.empty() || line.front() == '#') continue;
    ++data_lines;
    std::vector<std::string_view> f = Split(line, '\t');
    std::string why;
    if (f.size() < 3 || f.size() > (t.kind_column ? 4u : 3u)) {
      why = "field count";
    } else {
      uint32_t score = parse_score(f[2], 0);
      bool reading_ok = false;
      switch (t.rule) {
        case ReadingRule::Kana:
          reading_ok = AllKana(f[0]);
          break;
        case ReadingRule::KanaOrAcronym:
          reading_ok = AllKana(f[0]) || (UpperAcronym(f[0]) && AllKana(f[1]));
          break;
        case ReadingRule::KanaOrLatinQuery:
          reading_ok = AllKana(f[0]) || PrintableAscii(f[0]);
          break;
      }
      if (!reading_ok) {
        why = "reading";
      } else if (f[1].empty() || Decode(f[1]).find(0xFFFD) != std::u32string::npos) {
        why = "word";
      } else if (score < t.min_score || score > t.max_score) {
        why = "score outside " + std::to_string(t.min_score) + "-" +
              std::to_string(t.max_score);
      } else if (t.kind_column) {
        if (f.size() != 4 || (f[3] != "place" && f[3] != "station")) {
          why = "kind";
        } else if (f[3] == "station") {
          ++stations;
          if (!f[1].ends_with("駅")) why = "station without 駅";
        }
      }
    }
    if (!why.empty() && ++bad <= 10) {
      ADD_FAILURE() << t.file << ": " << why << ": " << line;
    }
  }
  EXPECT_EQ(bad, 0u) << t.file;
  EXPECT_GT(data_lines, 0u) << t.file;

  // Parsed without the translation reverse pairs, the map holds exactly one
  // entry per data line: none was skipped as malformed.
  std::string_view view(text);
  EntryCategory counting = t.category == EntryCategory::Translation
                               ? EntryCategory::General
                               : t.category;
  ReadingMap map = parse_dictionary_text({view}, counting, t.kind_column);
  EXPECT_EQ(map.entry_count(), data_lines) << t.file;

  if (t.kind_column) {
    size_t parsed_stations = 0;
    for (size_t i = 0; i < map.size(); ++i) {
      for (const EntryView& e : map.entries(i)) {
        if (e.category == EntryCategory::StationName) {
          ++parsed_stations;
          EXPECT_TRUE(e.word.ends_with("駅")) << e.word;
        }
      }
    }
    EXPECT_EQ(parsed_stations, stations) << t.file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SystemTexts, DictionaryDataTest, ::testing::ValuesIn(kTexts),
    [](const ::testing::TestParamInfo<SourceText>& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      return name;
    });

TEST(DictionaryDataHeaders, EachTextBeginsWithItsHeader) {
  const std::pair<const char*, const char*> kHeaders[] = {
      {"core.tsv", "# reading\tword\tscore"},
      {"main.tsv", "# reading\tword\tscore"},
      {"main_supplementary.tsv", "# reading\tword\tscore"},
      {"loanwords.tsv", "# reading\tword\tscore"},
      {"person_names.tsv", "# reading\tname\tscore"},
      {"person_names_supplementary.tsv", "# reading\tname\tscore"},
      {"places.tsv", "# reading\tplace_or_station\tscore\tkind"},
      {"places_supplementary.tsv", "# reading\tplace_or_station\tscore\tkind"},
      {"translations.tsv", "# query\ttranslation\tscore"},
      {"translations_supplementary.tsv", "# query\ttranslation\tscore"},
  };
  for (const auto& [file, header] : kHeaders) {
    std::string text = ReadFile(file);
    EXPECT_EQ(text.substr(0, text.find('\n')), header) << file;
  }
  // The emoji text has two comment lines before its header.
  std::string emoji = ReadFile("emoji.tsv");
  std::vector<std::string_view> lines = Split(emoji, '\n');
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("#"));
  EXPECT_TRUE(lines[1].starts_with("#"));
  EXPECT_EQ(lines[2], "# reading\temoji_or_kaomoji\tscore");
}

// The licence texts shown beside the programs carry every third-party notice
// the dictionary sources require, and stay small enough for the licence
// window to load them (it refuses files above 1 MiB).
TEST(DictionaryDataLicences, LicenceTextsCarryTheNotices) {
  std::string notices = ReadFile("../../../THIRD_PARTY_NOTICES");
  ASSERT_FALSE(notices.empty());
  for (const char* needle :
       {"Nara Institute of Science", "ICOT", "UniDic Consortium",
        "Electronic Dictionary Research and Development Group", "CC BY-SA 3.0",
        "Share-alike statement", "Miles Johnson", "UNICODE LICENSE V3",
        "Hideo Yasumoto"}) {
    EXPECT_NE(notices.find(needle), std::string::npos) << needle;
  }
  for (const char* file : {"../../../LICENSE_ja.txt", "../../../LICENSE_en.txt"}) {
    std::string text = ReadFile(file);
    EXPECT_NE(text.find(notices), std::string::npos) << file;
    EXPECT_GT(text.size(), notices.size()) << file << " lacks the product terms";
    EXPECT_LE(text.size(), 1048576u) << file;
    EXPECT_EQ(Decode(text).find(0xFFFD), std::u32string::npos) << file;
  }
}

// --- quality table -----------------------------------------------------------

struct Candidate {
  std::string word;
  uint32_t score;
  EntryCategory category;
};

// Exact base, plain-mode kind bonus and priority of each category's
// candidates, as the engine weighs them.
std::tuple<uint32_t, uint32_t, int> Weight(EntryCategory c) {
  switch (c) {
    case EntryCategory::PersonName:
    case EntryCategory::PlaceName:
    case EntryCategory::StationName:
      return {8000, 2500, 5};
    case EntryCategory::Translation:
      return {8000, 1000, 4};
    case EntryCategory::EmojiKaomoji:
      return {6000, 500, 2};
    default:
      return {20000, 0, 3};
  }
}

class SystemMaps {
 public:
  SystemMaps() {
    // Reading maps hold copies of the texts, so the strings may go after
    // each source is parsed.
    for (int source = 1; source <= 7; ++source) {
      std::vector<std::string> storage;
      EntryCategory category = EntryCategory::General;
      bool kind_column = false;
      for (const SourceText& t : kTexts) {
        if (t.source != source) continue;
        storage.push_back(ReadFile(t.file));
        category = t.category;
        kind_column = t.kind_column;
      }
      std::vector<std::string_view> texts(storage.begin(), storage.end());
      maps_.push_back(parse_dictionary_text(
          std::span<const std::string_view>(texts), category, kind_column));
    }
  }

  // The exact candidates of one typed reading (or Latin query) in the
  // engine's plain-mode order, repeats removed, the first exact translation
  // brought onto the first page.
  std::vector<std::string> Exact(std::string_view query) const {
    std::vector<Candidate> c;
    bool latin = std::all_of(query.begin(), query.end(),
                             [](char ch) { return (ch & 0x80) == 0; });
    auto add = [&](int source, std::string_view key, uint32_t extra) {
      for (const EntryView& e : maps_[source - 1].find(key)) {
        uint64_t s = uint64_t{e.score} + extra;
        c.push_back({std::string(e.word),
                     static_cast<uint32_t>(std::min<uint64_t>(s, UINT32_MAX)),
                     e.category});
      }
    };
    std::string key =
        latin ? std::string(query) : dictionary_key(query, EntryCategory::General);
    add(7, dictionary_key(query, EntryCategory::Translation), latin ? 2000 : 0);
    for (int source = 1; source <= 6; ++source) add(source, key, 0);
    auto effective = [](const Candidate& x) {
      auto [base, bonus, priority] = Weight(x.category);
      return uint64_t{base} + x.score + bonus;
    };
    std::stable_sort(c.begin(), c.end(), [&](const Candidate& a, const Candidate& b) {
      if (effective(a) != effective(b)) return effective(a) > effective(b);
      int pa = std::get<2>(Weight(a.category)), pb = std::get<2>(Weight(b.category));
      if (pa != pb) return pa > pb;
      if (a.score != b.score) return a.score > b.score;
      if (a.category == EntryCategory::Translation &&
          b.category == EntryCategory::Translation) {
        size_t la = Decode(a.word).size(), lb = Decode(b.word).size();
        if (la != lb) return la < lb;
      }
      return a.word < b.word;
    });
    std::vector<std::string> out;
    std::vector<bool> translation;
    std::set<std::string> seen;
    for (const Candidate& x : c) {
      if (x.word.empty() || !seen.insert(x.word).second) continue;
      out.push_back(x.word);
      translation.push_back(x.category == EntryCategory::Translation);
    }
    auto it = std::find(translation.begin(), translation.end(), true);
    size_t pos = it - translation.begin();
    if (it != translation.end() && pos >= 5) {
      std::string moved = out[pos];
      out.erase(out.begin() + pos);
      out.insert(out.begin() + 1, moved);
    }
    // The generator leaves long forms (勉強しています) to the sentence
    // conversion; such a reading is judged by what that conversion gives.
    if (!latin && std::find(translation.begin(), translation.end(), false) ==
                      translation.end()) {
      std::string sentence = Sentence(key);
      if (!sentence.empty()) out.insert(out.begin(), sentence);
    }
    return out;
  }

  // The engine's greedy sentence conversion over sources 1 to 6: from each
  // position the longest segment (at most 16 kana) with an entry gives its
  // best word, the kept kana stay kana; "" for fewer than six kana or when
  // nothing converts.
  std::string Sentence(std::string_view key) const {
    static const std::set<std::string> kKept = {
        "は",   "が",   "を",   "に",   "へ",   "と",   "で",    "も", "や",
        "の",   "ね",   "よ",   "か",   "た",   "だ",   "て",    "う", "はい",
        "ます", "です", "ない", "たい", "れる", "よう", "られる"};
    std::u32string chars = Decode(key);
    if (chars.size() < 6) return "";
    std::vector<std::string> pieces;  // the UTF-8 of each character
    for (size_t i = 0, at = 0; i < chars.size(); ++i) {
      size_t len = 1;
      unsigned char c = key[at];
      if (c >= 0xF0)
        len = 4;
      else if (c >= 0xE0)
        len = 3;
      else if (c >= 0xC0)
        len = 2;
      pieces.emplace_back(key.substr(at, len));
      at += len;
    }
    std::string out;
    size_t matched = 0;
    for (size_t p = 0; p < chars.size();) {
      bool kana =
          (chars[p] >= 0x3041 && chars[p] <= 0x3096) || chars[p] == 0x30FC;
      bool found = false;
      for (size_t e = std::min(chars.size(), p + 16); kana && e > p; --e) {
        std::string seg;
        for (size_t i = p; i < e; ++i) seg += pieces[i];
        // A copy: the maps hand out their entries as values.
        std::optional<EntryView> best;
        for (int source = 1; source <= 6; ++source) {
          for (const EntryView x : maps_[source - 1].find(seg)) {
            if (!best || x.score > best->score ||
                (x.score == best->score && x.word < best->word))
              best = x;
          }
        }
        if (!best) continue;
        out += kKept.count(seg) ? seg : std::string(best->word);
        ++matched;
        p = e;
        found = true;
        break;
      }
      if (!found) out += pieces[p++];
    }
    return matched > 0 && out != key ? out : "";
  }

 private:
  std::vector<ReadingMap> maps_;
};

TEST(DictionaryQuality, HitRateIsAtLeastTheRecordedFloor) {
  std::string floor_text = ReadFile("quality_floor.txt");
  ASSERT_FALSE(floor_text.empty());
  double floor = std::stod(floor_text);
  SystemMaps maps;

  size_t rows = 0, hits = 0;
  std::vector<std::string> misses;
  std::string table = ReadFile("quality.tsv");
  for (std::string_view raw : Split(table, '\n')) {
    std::string_view line = TrimLine(raw);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> f = Split(line, '\t');
    ASSERT_EQ(f.size(), 4u) << line;
    ASSERT_TRUE(f[1] == "first" || f[1] == "top5") << line;
    std::vector<std::string> want;
    for (std::string_view w : Split(f[2], '|')) {
      std::string_view t = TrimLine(w);
      want.emplace_back(t);
    }
    std::vector<std::string> got = maps.Exact(f[0]);
    size_t depth = f[1] == "first" ? 1 : 5;
    bool ok = false;
    for (size_t i = 0; i < std::min(depth, got.size()); ++i)
      ok = ok || std::find(want.begin(), want.end(), got[i]) != want.end();
    ++rows;
    if (ok) {
      ++hits;
    } else {
      misses.push_back(std::string(line) + " -> " + (got.empty() ? "" : got[0]));
    }
  }
  ASSERT_GT(rows, 300u) << "the quality table is too small to mean anything";
  double rate = static_cast<double>(hits) / rows;
  std::string listed;
  for (size_t i = 0; i < misses.size() && i < 40; ++i) listed += misses[i] + "\n";
  EXPECT_GE(rate, floor) << hits << "/" << rows << " hits; misses:\n" << listed;
  std::printf("quality: %zu/%zu = %.4f (floor %.4f)\n", hits, rows, rate, floor);
}

// Spot checks that the sentence conversion depends on: a kana function word
// is its own best entry, above its kanji homophones.
TEST(DictionaryQuality, FunctionWordsLeadTheirReadings) {
  SystemMaps maps;
  for (const char* word : {"から", "まで", "ので", "ください", "している", "ある"}) {
    std::vector<std::string> got = maps.Exact(word);
    ASSERT_FALSE(got.empty()) << word;
    EXPECT_EQ(got[0], word);
  }
}

// Sentences whose conversion the data decides: a phrase must not swallow
// the next word's first kana (学生で + す), and a rarer homophone or loanword
// must not take an everyday word's place (降った, not フッタ).
TEST(DictionaryQuality, EverydaySentencesConvertAsWritten) {
  SystemMaps maps;
  const std::pair<const char*, const char*> kSentences[] = {
      {"わたしはがくせいです", "私は学生です"},
      {"あしたははれです", "明日は晴れです"},
      {"きのうはあめがふった", "昨日は雨が降った"},
      {"きょうはなんようびですか", "今日は何曜日ですか"},
      {"よろしくおねがいします", "よろしくお願いします"},
      {"これはいくらですか", "これはいくらですか"},
      {"でんわばんごうをおしえてください", "電話番号を教えてください"},
      {"かれはせんせいです", "彼は先生です"},
      {"にほんごをべんきょうしています", "日本語を勉強しています"},
  };
  for (const auto& [reading, want] : kSentences) {
    std::string got = maps.Sentence(reading);
    EXPECT_EQ(got.empty() ? std::string(reading) : got, want) << reading;
  }
}

}  // namespace
}  // namespace TavioIME
