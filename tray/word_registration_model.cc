/*
 * Checks a word and its reading before registration and turns them into UTF-8, or names the first
 * rule they break. A second function maps that issue to the message for the user.
 */
#include "tray/word_registration_model.h"

#include "protocol/utf.h"

namespace TavioIME {
namespace {

bool HasLineBreakOrTab(std::u16string_view text) {
  return text.find_first_of(u"\r\n\t") != std::u16string_view::npos;
}

}  // namespace

RegistrationCheck CheckRegistration(std::u16string_view word,
                                    std::u16string_view reading) {
  RegistrationCheck check;
  // The order decides which message appears: with both fields empty only EmptyWord is reported.
  if (word.empty()) {
    check.issue = RegistrationIssue::EmptyWord;
  } else if (reading.empty()) {
    check.issue = RegistrationIssue::EmptyReading;
  } else if (HasLineBreakOrTab(word) || HasLineBreakOrTab(reading)) {
    check.issue = RegistrationIssue::LineBreakOrTab;
  } else if (word.size() > kMaxRegistrationField ||
             reading.size() > kMaxRegistrationField) {
    check.issue = RegistrationIssue::TooLong;
  } else if (!Utf16ToUtf8(word, &check.wordUtf8) ||
             !Utf16ToUtf8(reading, &check.readingUtf8) ||
             check.wordUtf8.empty() || check.readingUtf8.empty()) {
    check.issue = RegistrationIssue::NotConvertible;
  }
  // The word may already be converted when the reading fails, so both results are cleared and a
  // failed check carries no partial text.
  if (check.issue != RegistrationIssue::None) {
    check.wordUtf8.clear();
    check.readingUtf8.clear();
  }
  return check;
}

std::u16string_view RegistrationIssueText(RegistrationIssue issue) {
  switch (issue) {
    case RegistrationIssue::EmptyWord:
      return u"単語を入力してください。";
    case RegistrationIssue::EmptyReading:
      return u"よみ/反訳を入力してください。";
    case RegistrationIssue::LineBreakOrTab:
      return u"単語とよみ/反訳には改行またはタブを入力できません。";
    case RegistrationIssue::TooLong:
      return u"単語とよみ/反訳は256文字以内で入力してください。";
    case RegistrationIssue::NotConvertible:
      return u"入力内容をUTF-8に変換できません。";
    case RegistrationIssue::None:
      break;
  }
  // None yields an empty view.
  return u"";
}

}  // namespace TavioIME
