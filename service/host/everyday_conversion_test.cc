// Conversions of everyday inputs through the shipped dictionary. Each row of
// service/ranking/testdata/everyday_inputs.tsv is: romaji input, the text that
// must come first (empty: not checked), then texts that must be on the first
// page of five. Add a row for every misconversion that gets fixed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/dictionary/user_dictionary.h"
#include "service/host/dispatcher.h"
#include "service/host/engine_backend.h"
#include "service/ranking/conversion_context.h"
#include "service/ranking/engine.h"
#include "service/ranking/everyday_inputs_tsv.h"
#include "service/ranking/ranking.h"

namespace TavioIME {
namespace {

struct Row {
  int line = 0;
  std::string input;
  std::string first;
  std::vector<std::string> on_first_page;
};

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::vector<Row> ReadRows() {
  std::vector<Row> rows;
  std::istringstream in{std::string(kEverydayInputsTsv)};
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> fields = SplitTabs(line);
    Row row;
    row.line = number;
    row.input = fields[0];
    if (fields.size() > 1) row.first = fields[1];
    for (size_t i = 2; i < fields.size(); ++i) {
      if (!fields[i].empty()) row.on_first_page.push_back(fields[i]);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The word a display text commits: the text without its "[label] ".
std::string Committed(const std::string& text) {
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find("] ", 1);
    if (close != std::string::npos) return text.substr(close + 2);
  }
  return text;
}

std::string Join(const std::vector<std::string>& texts, size_t limit) {
  std::string out;
  for (size_t i = 0; i < texts.size() && i < limit; ++i) {
    if (i > 0) out += " | ";
    out += texts[i];
  }
  return out;
}

// A user dictionary of its own in a fresh temporary directory, so the test
// neither reads nor changes the user's words.
class EverydayConversionTest : public ::testing::Test {
 protected:
  EverydayConversionTest()
      : directory_(
            std::filesystem::temp_directory_path() /
            ("tavio_everyday_" +
             std::to_string(
                 std::chrono::steady_clock::now().time_since_epoch().count()))),
        store_(open_user_dictionary_directory(directory_)),
        words_(store_),
        context_(system_context_with(&words_)) {}
  ~EverydayConversionTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  std::filesystem::path directory_;
  UserDictionaryStore store_;
  StoreUserWords words_;
  ConversionContext context_;
};

TEST_F(EverydayConversionTest, RowsOfTheTable) {
  const std::vector<Row> rows = ReadRows();
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    const std::vector<std::string> list = rank_candidates(context_, row.input);
    const std::string shown = Join(list, 5);
    if (!row.first.empty()) {
      EXPECT_TRUE(!list.empty() && list.front() == row.first)
          << "line " << row.line << ": " << row.input << " should give "
          << row.first << " first, got " << shown;
    }
    for (const std::string& text : row.on_first_page) {
      const auto page_end = list.begin() + std::min<size_t>(list.size(), 5);
      EXPECT_NE(std::find(list.begin(), page_end, text), page_end)
          << "line " << row.line << ": " << row.input << " should show " << text
          << " on the first page, got " << shown;
    }
  }
}

// A page is made from the list without making every text of it; it must be
// exactly the page cut from the whole list, for every kind of list.
TEST_F(EverydayConversionTest, PagesAreCutFromTheWholeList) {
  Engine engine(context_,
                [](std::string_view, std::string_view) { return false; });
  EngineBackend backend(engine);
  std::vector<std::string> inputs = {
      "",
      "v",
      "q",
      "vemoji",
      "vmoji",
      "vkao",
      "vkaomoji",
      "vkigou",
      "vcode",
      "Vemoji",
      "qhello",
      "qneko",
      "vtanaka",
      "vtoukyou",
      "ta-bio",
      "タービオ",
      "iPhone",
      "kyotok",
      "kanji",
      "aiueoka",
      "ma-kingu",
      "hello",
      "kyouhaasakarayukigafutteitanodedensyadekaisyaniikimashita"};
  for (const Row& row : ReadRows()) inputs.push_back(row.input);
  for (const std::string& input : inputs) {
    const std::vector<std::string> whole = engine.RankCandidates(input);
    EXPECT_EQ(std::move(engine.RankCandidateList(input)).texts(), whole)
        << input;
    for (const uint64_t page :
         {0ull, 1ull, 2ull, 7ull, 299ull, 300ull, 4294967295ull}) {
      const CandidatePage lazy = backend.RankPage(input, page);
      const CandidatePage cut = backend.ConversionEngine::RankPage(input, page);
      EXPECT_EQ(lazy.texts, cut.texts) << input << " page " << page;
      EXPECT_EQ(lazy.page_count, cut.page_count) << input;
      EXPECT_EQ(lazy.page_count, (whole.size() + 4) / 5) << input;
    }
  }
}

TEST_F(EverydayConversionTest, SelectionComesFirstOnTheNextRequest) {
  Engine engine(context_,
                [this](std::string_view word, std::string_view reading) {
                  return store_.record(word, reading);
                });
  EngineBackend backend(engine);
  RequestDispatcher dispatcher(backend);
  struct Case {
    const char* input;
    const char* reading;
  };
  for (const Case& c : {Case{"kisha", "きしゃ"}, Case{"kanji", "かんじ"},
                        Case{"hashi", "はし"}, Case{"kouen", "こうえん"}}) {
    const std::vector<std::string> before = rank_candidates(context_, c.input);
    ASSERT_GE(before.size(), 3u) << c.input;
    // Choose the third candidate, as a user picking it from the list would;
    // the text service commits and reports it without its label.
    const std::string chosen = Committed(before[2]);
    const std::string response = dispatcher.Dispatch(
        DecodedRequest{static_cast<uint8_t>(RequestType::Selection), 0,
                       std::string(c.reading) + "\t" + chosen});
    EXPECT_EQ(response, EncodeAcknowledgement());
    const std::vector<std::string> after = rank_candidates(context_, c.input);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), chosen) << c.input;
    // The other candidates are still offered.
    std::vector<std::string> offered;
    for (const std::string& text : after) offered.push_back(Committed(text));
    for (const std::string& text : before) {
      if (text.empty()) continue;
      EXPECT_NE(std::find(offered.begin(), offered.end(), Committed(text)),
                offered.end())
          << c.input << ": " << text;
    }
  }
  // Learned words survive a reload of the log.
  UserDictionaryStore reloaded(open_user_dictionary_directory(directory_));
  StoreUserWords reloaded_words(reloaded);
  const ConversionContext reloaded_context =
      system_context_with(&reloaded_words);
  EXPECT_EQ(rank_candidates(reloaded_context, "kisha").front(),
            rank_candidates(context_, "kisha").front());
}

// Pipe workers convert while others record selections.
TEST_F(EverydayConversionTest, ConvertsWhileSelectionsAreRecorded) {
  Engine engine(context_,
                [this](std::string_view word, std::string_view reading) {
                  return store_.record(word, reading);
                });
  EngineBackend backend(engine);
  RequestDispatcher dispatcher(backend);
  const std::vector<std::string> expected = rank_candidates(context_, "kisha");
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        if (t == 0) {
          (void)engine.RecordUserWord("語" + std::to_string(i), "かんじ");
        } else if (rank_candidates(context_, "kisha") != expected ||
                   default_commit(context_, "kisha") != "きしゃ") {
          wrong = true;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
  // Forty user words, each used once, all ahead of the system's 漢字.
  const std::vector<std::string> kanji = rank_candidates(context_, "kanji");
  const auto system_word = std::find(kanji.begin(), kanji.end(), "漢字");
  ASSERT_NE(system_word, kanji.end());
  EXPECT_EQ(std::count_if(kanji.begin(), system_word,
                          [](const std::string& text) {
                            return text.rfind("語", 0) == 0;
                          }),
            40);
}

}  // namespace
}  // namespace TavioIME
