/*
 * Runs run_tavio_convert in process, with string streams standing in for the standard ones, and
 * checks its exit status, output and error text. Convert puts the fixture's dictionary folder
 * ahead of the arguments, so calls within one test share what was learned while separate tests
 * start from nothing. The expected statuses are 0 for success, 1 for a refused input and 2 for a
 * wrong command line.
 */
#include "tools/tavio_convert/convert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace TavioIME {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Every run keeps its own user dictionary in a fresh directory.
class TavioConvertTest : public ::testing::Test {
 protected:
  // Only composes a path, unique by the clock's tick count; nothing is created on disk here.
  TavioConvertTest()
      : directory_(
            std::filesystem::temp_directory_path() /
            ("tavio_convert_" + std::to_string(std::chrono::steady_clock::now()
                                                   .time_since_epoch()
                                                   .count()))) {}
  // The error_code overload keeps a failed removal from throwing out of the destructor; a folder
  // that was never created is no error.
  ~TavioConvertTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  Outcome Convert(std::vector<std::string> args,
                  const std::string& stdin_text = "") {
    const std::u8string dir = directory_.u8string();
    // The option goes in front because a test may pass "--", after which it would be read as an
    // input. This is why args is taken by value.
    args.insert(args.begin(),
                {"--user-dictionary", std::string(dir.begin(), dir.end())});
    std::istringstream in(stdin_text);
    std::ostringstream out;
    std::ostringstream err;
    const int status = run_tavio_convert(args, in, out, err);
    return {status, out.str(), err.str()};
  }

  std::filesystem::path directory_;
};

// The second help page is the same whatever the dictionary holds.
constexpr char kHelpSecondPage[] =
    "TavioIME Proヘルプ\n"
    "www.tavioime.jp\n"
    "機能｜ショートカット\n"
    "入力モード: Alt+~ / 文字幅: Shift+Caps\n"
    "句読点: Shift / 配列: Alt+;\n"
    "pages: 2\n";

// Pages count from 0, so --page 1 is the second of two. 4294967295 is the largest 32-bit unsigned
// value and is still accepted.
TEST_F(TavioConvertTest, PrintsThePageTheServiceSends) {
  const Outcome run = Convert({"--page", "1", "ta-bio"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kHelpSecondPage);
  // A page past the end gets the last page, as from the service.
  EXPECT_EQ(Convert({"--page", "4294967295", "ta-bio"}).out, kHelpSecondPage);
  // Five empty places and the page count of an empty list.
  EXPECT_EQ(Convert({""}).out, "\n\n\n\n\npages: 1\n");
}

TEST_F(TavioConvertTest, ReadsInputsFromStandardInput) {
  // CR LF and LF both end an input, and the final LF does not begin a third, empty one.
  const Outcome run = Convert({"--page", "1"}, "ta-bio\r\nta-bio\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(kHelpSecondPage) + kHelpSecondPage);
}

TEST_F(TavioConvertTest, TsvAndWholeList) {
  const Outcome all = Convert({"--all", "ta-bio"});
  ASSERT_EQ(all.status, 0);
  // Ten texts; the help title already rewritten.
  size_t lines = 0;
  // The comparison adds 0 or 1. Ten lines for ten texts also shows that --all prints no page
  // count.
  for (char c : all.out) lines += c == '\n';
  EXPECT_EQ(lines, 10u);
  EXPECT_NE(all.out.find("\nTavioIME Proヘルプ\n"), std::string::npos);

  const Outcome tsv = Convert({"--tsv"}, "ta-bio\nv\n");
  ASSERT_EQ(tsv.status, 0);
  // Without --page a row holds the input and the texts of both pages: 2 x 5 texts, each after a
  // tab, give the 10 tabs expected below.
  const std::string first_line = tsv.out.substr(0, tsv.out.find('\n'));
  EXPECT_EQ(first_line.substr(0, 7), "ta-bio\t");
  size_t tabs = 0;
  for (char c : first_line) tabs += c == '\t';
  EXPECT_EQ(tabs, 10u);
  // v alone: one page of empty fillers.
  EXPECT_EQ(tsv.out.substr(tsv.out.find('\n') + 1), "v\t\t\t\t\t\n");

  EXPECT_EQ(
      Convert({"--tsv", "--page", "1", "ta-bio"}).out,
      "ta-bio\tTavioIME Proヘルプ\twww.tavioime.jp\t機能｜ショートカット\t"
      "入力モード: Alt+~ / 文字幅: Shift+Caps\t句読点: Shift / 配列: Alt+;\n");
}

TEST_F(TavioConvertTest, DefaultCommitIsNeverRewritten) {
  EXPECT_EQ(Convert({"--default-commit", "qhai"}).out, "はい\n");
  // A row is the input, a tab and the commit text. Both commits are empty here, so the empty input
  // leaves a lone tab.
  EXPECT_EQ(Convert({"--default-commit", "--tsv", "v", ""}).out, "v\t\n\t\n");
}

TEST_F(TavioConvertTest, SelectionIsLearnedAndKept) {
  // --select takes two arguments, the reading and the word; "kanji" is then an ordinary input,
  // converted in the same run with the learned word already first.
  const Outcome learn = Convert({"--select", "かんじ", "完璧", "kanji"});
  EXPECT_EQ(learn.status, 0) << learn.err;
  EXPECT_EQ(learn.out.substr(0, learn.out.find('\n')), "完璧");
  // The next run reads the same log.
  const Outcome again = Convert({"--all", "kanji"});
  EXPECT_EQ(again.out.substr(0, again.out.find('\n')), "完璧");
  // Selection only: nothing is read or printed.
  const Outcome only = Convert({"--select", "kanji", "漢字"}, "ignored\n");
  EXPECT_EQ(only.status, 0);
  EXPECT_EQ(only.out, "");
}

TEST_F(TavioConvertTest, RefusalsAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string stdin_text;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {{std::string(4097, 'a')},
       "",
       1,
       "tavio_convert: " + std::string(4097, 'a') +
           ": input length exceeds limit\n"},
      {{"--all"},
       "\xff\n",
       1,
       "tavio_convert: \xff: request payload is not valid UTF-8\n"},
      {{"--page"}, "", 2, "tavio_convert: --page needs a page number\n"},
      {{"--page", "-1", "x"}, "", 2, "tavio_convert: --page needs a number"},
      {{"--page", "4294967296", "x"},
       "",
       2,
       "tavio_convert: --page needs a number"},
      {{"--all", "--default-commit", "x"},
       "",
       2,
       "tavio_convert: --page, --all and --default-commit exclude each other"},
      {{"--select", "かんじ"},
       "",
       2,
       "tavio_convert: --select needs a reading and a word"},
      {{"--select", "", "漢字"},
       "",
       2,
       "tavio_convert: --select needs a non-empty reading"},
      {{"--bogus"}, "", 2, "tavio_convert: unknown option --bogus"},
  };
  for (const Case& c : cases) {
    const Outcome run = Convert(c.args, c.stdin_text);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Compares only the beginning, so a message may go on after the expected text.
    EXPECT_EQ(run.err.substr(0, c.err_start.size()), c.err_start);
  }
  // The input after -- may look like an option; the one that fits goes on.
  const Outcome mixed =
      Convert({"--tsv", "--", "--page", std::string(4097, 'a')});
  // One refused input makes the status 1, yet the row of the input before it is still printed.
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.out.substr(0, 7), "--page\t");
}

}  // namespace
}  // namespace TavioIME
