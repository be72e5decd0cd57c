#ifndef TAVIOIME_TRAY_WORD_REGISTRATION_MODEL_H_
#define TAVIOIME_TRAY_WORD_REGISTRATION_MODEL_H_

// The checks of the word registration window, in the order they run, with
// the texts the user sees. Fields are UTF-16 as the edit controls hold
// them; lengths are UTF-16 code units.

#include <cstddef>
#include <string>
#include <string_view>

namespace TavioIME {

inline constexpr char16_t kWordRegistrationCaption[] = u"TavioIME 単語登録";
inline constexpr size_t kMaxRegistrationField = 256;  // UTF-16 code units

enum class RegistrationIssue {
  None,
  EmptyWord,     // focus goes to the word field
  EmptyReading,  // focus goes to the reading field
  LineBreakOrTab,
  TooLong,
  NotConvertible,  // unpaired surrogate
};

enum class MessageIcon { Warning, Information, Error };

struct RegistrationCheck {
  RegistrationIssue issue = RegistrationIssue::None;
  std::string wordUtf8;     // set when issue is None
  std::string readingUtf8;  // set when issue is None
};

// The first check that fails decides; without a failure both fields come
// back as UTF-8.
[[nodiscard]] RegistrationCheck CheckRegistration(std::u16string_view word,
                                                  std::u16string_view reading);

// The message box text of a failed check.
[[nodiscard]] std::u16string_view RegistrationIssueText(
    RegistrationIssue issue);

inline constexpr char16_t kRegistrationSucceededText[] =
    u"単語を追加しました。";
inline constexpr char16_t kRegistrationFailedText[] =
    u"単語を追加できませんでした。TavioIMEサービスが起動しているか確認してくだ"
    u"さい。";

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_WORD_REGISTRATION_MODEL_H_
