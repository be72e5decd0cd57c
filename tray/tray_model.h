#ifndef TAVIOIME_TRAY_TRAY_MODEL_H_
#define TAVIOIME_TRAY_TRAY_MODEL_H_

// What the tray host shows and does, as plain values: the status text, the
// popup menu, the effect of each menu command, the icon's left-click toggle
// and the rule by which the tray follows the shared settings block. Texts
// are UTF-16. The Win32 glue only turns these values into menus, icons and
// requests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/input_state.h"

namespace TavioIME {

// Menu command ids (also the WM_COMMAND ids of the popup menu).
enum class TrayCommand : int32_t {
  Hiragana = 1001,
  Katakana = 1002,
  Alphanumeric = 1003,
  HalfWidth = 1004,
  FullWidth = 1005,
  JisLayout = 1006,
  AnsiLayout = 1007,
  About = 1008,
  JapanesePunctuation = 1009,
  WesternPunctuation = 1010,
  CheckForUpdate = 1011,
  RegisterWord = 1012,
};

// Mode, width, layout and punctuation in one line, for the status display.
[[nodiscard]] std::u16string StatusText(const InputState& state);

enum class MenuBitmap {
  None,
  Mode,         // the rounded "あ"/"A" mark of the input mode
  UpdateBadge,  // the red dot of a due update reminder
};

// One item of the popup menu; an item with children is a submenu.
struct MenuItem {
  std::u16string text;  // a TAB separates the key hint
  int32_t command = 0;  // 0: none (submenus, the disabled item)
  bool radio = false;
  bool checked = false;
  bool disabled = false;  // disabled and grayed
  MenuBitmap bitmap = MenuBitmap::None;
  std::vector<MenuItem> children;
};

// The popup menu, top to bottom. Key hints of mode and width appear only
// with the ANSI layout, whose keys they name.
[[nodiscard]] std::vector<MenuItem> BuildTrayMenu(const InputState& state,
                                                  bool update_due);

enum class CommandAction {
  None,                  // unknown command: nothing happens
  Apply,                 // take `state`, write it, send it, show it
  OpenWordRegistration,  // 単語登録...
  OpenAbout,             // TavioIME Pro について
  CheckForUpdate,        // アップデートを確認
};

struct CommandEffect {
  CommandAction action = CommandAction::None;
  InputState state;         // the new state (Apply), else unchanged
  bool reloadIcon = false;  // the icon shows the mode: redraw it
};

// The effect of menu command `command` on `state`. Choosing the item that
// is already checked still applies (writes, sends and shows) it.
[[nodiscard]] CommandEffect RunTrayCommand(int32_t command,
                                           const InputState& state);

// Left click (or select) on the icon: alphanumeric goes to hiragana,
// anything else (katakana included) to alphanumeric.
[[nodiscard]] CommandEffect ToggleInputMode(const InputState& state);

struct FollowResult {
  bool changed = false;     // take `state` and show the status text
  bool reloadIcon = false;  // the mode changed
  InputState state;
};

// Timer 1: the tray's copy `tray` against what the block holds. A change
// came from a text service, which has told the service itself, so the tray
// writes nothing back and sends nothing.
[[nodiscard]] FollowResult FollowSharedBlock(const InputState& tray,
                                             const InputState& block);

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_TRAY_MODEL_H_
