/*
 * Pins down the order in which the checks of CheckRegistration win over each other, the 256 unit
 * limit and the exact Japanese texts. Both tests are tables: each row goes through the function
 * under test and is compared with its expected result. No window or service is needed, since the
 * model works on plain strings.
 */
#include "tray/word_registration_model.h"

#include <gtest/gtest.h>

#include <string>

namespace TavioIME {
namespace {

// Rows with two faults fix the precedence: an empty reading wins over a line break in the word,
// and a TAB wins over a reading that is too long. No row combines excess length with a lone
// surrogate.
TEST(WordRegistrationCheckTest, ChecksRunInOrder) {
  const std::u16string max(256, u'あ');
  const std::u16string over(257, u'あ');
  struct Case {
    const char* name;
    std::u16string word;
    std::u16string reading;
    RegistrationIssue issue;
  };
  const Case cases[] = {
      {"both empty", u"", u"", RegistrationIssue::EmptyWord},
      {"word empty", u"", u"たびお", RegistrationIssue::EmptyWord},
      {"reading empty", u"多日尾", u"", RegistrationIssue::EmptyReading},
      {"reading empty beats a line break", u"多\n日", u"",
       RegistrationIssue::EmptyReading},
      {"LF in the word", u"多\n日", u"たび", RegistrationIssue::LineBreakOrTab},
      {"CR in the reading", u"多日", u"た\rび",
       RegistrationIssue::LineBreakOrTab},
      {"TAB in the word", u"多\t日", u"たび",
       RegistrationIssue::LineBreakOrTab},
      {"TAB in a too long reading", u"多日", over + u"\t",
       RegistrationIssue::LineBreakOrTab},
      {"256 units", max, max, RegistrationIssue::None},
      {"257 units in the word", over, u"たび", RegistrationIssue::TooLong},
      {"257 units in the reading", u"多日", over, RegistrationIssue::TooLong},
      {"lone high surrogate", u"多\xD83D", u"たび",
       RegistrationIssue::NotConvertible},
      {"lone low surrogate in the reading", u"多日", u"\xDE00",
       RegistrationIssue::NotConvertible},
      {"surrogate pair", u"😀", u"えがお", RegistrationIssue::None},
      {"plain", u"多日尾", u"たびお", RegistrationIssue::None},
  };
  for (const Case& c : cases) {
    const RegistrationCheck check = CheckRegistration(c.word, c.reading);
    EXPECT_EQ(check.issue, c.issue) << c.name;
    // A failed check must hand back no partial result, even when one of the two fields was fine.
    if (c.issue != RegistrationIssue::None) {
      EXPECT_TRUE(check.wordUtf8.empty() && check.readingUtf8.empty())
          << c.name;
    }
  }
  // The emoji is two UTF-16 units but one four-byte UTF-8 sequence, so converting unit by unit
  // would fail here.
  const RegistrationCheck ok = CheckRegistration(u"多日尾😀", u"たびお");
  EXPECT_EQ(ok.wordUtf8, "多日尾😀");
  EXPECT_EQ(ok.readingUtf8, "たびお");
}

TEST(WordRegistrationCheckTest, MessagesAreTheUsersTexts) {
  const std::pair<RegistrationIssue, std::u16string_view> cases[] = {
      {RegistrationIssue::EmptyWord, u"単語を入力してください。"},
      {RegistrationIssue::EmptyReading, u"よみ/反訳を入力してください。"},
      {RegistrationIssue::LineBreakOrTab,
       u"単語とよみ/反訳には改行またはタブを入力できません。"},
      {RegistrationIssue::TooLong,
       u"単語とよみ/反訳は256文字以内で入力してください。"},
      {RegistrationIssue::NotConvertible, u"入力内容をUTF-8に変換できません。"},
      {RegistrationIssue::None, u""},
  };
  // None is in the table too and maps to an empty text.
  for (const auto& [issue, text] : cases) {
    EXPECT_EQ(RegistrationIssueText(issue), text);
  }
  EXPECT_EQ(std::u16string_view(kRegistrationFailedText),
            u"単語を追加できませんでした。TavioIMEサービスが起動しているか確認"
            u"してください。");
}

}  // namespace
}  // namespace TavioIME
