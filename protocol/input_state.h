#ifndef TAVIOIME_PROTOCOL_INPUT_STATE_H_
#define TAVIOIME_PROTOCOL_INPUT_STATE_H_

#include <cstdint>

namespace TavioIME {

enum class InputMode : int32_t {
  Hiragana = 0,
  Katakana = 1,
  Alphanumeric = 2,
};

// The five input settings shared by the text services, the tray host and
// the service. Field order is the order of the settings payload and of the
// packed settings word.
struct InputState {
  int32_t inputMode = 0;         // InputMode value, 0 to 2
  int32_t fullWidth = 0;         // 1 full width, 0 half width
  int32_t keyboardLayout = 0;    // 1 ANSI (US), 0 JIS
  int32_t punctuationStyle = 0;  // 1 ",./", 0 "、。・"
  int32_t upperCase = 0;         // 1 upper case letters in Alphanumeric mode

  friend bool operator==(const InputState&, const InputState&) = default;
};

}  // namespace TavioIME

#endif  // TAVIOIME_PROTOCOL_INPUT_STATE_H_
