/*
 * Turns the five input settings into what the tray shows and works out what a menu command, an
 * icon click or a change in the shared block does to them. The functions keep no state and call no
 * system API: each takes the current InputState and returns text, a menu tree or a result that the
 * caller must carry out. The menu stores command numbers in its items, and the same numbers come
 * back to RunTrayCommand when one is chosen.
 */
#include "tray/tray_model.h"

namespace TavioIME {

// Joins four parts in a fixed order. Mode 2 with upperCase 1 and the rest 0 gives "英語・大文字  |  半角
// |  JIS  |  、。・". upperCase counts in mode 2 alone, and an unknown mode reads as ひらがな.
std::u16string StatusText(const InputState& state) {
  std::u16string text;
  switch (state.inputMode) {
    case 1:
      text = u"カタカナ";
      break;
    case 2:
      text = state.upperCase == 1 ? u"英語・大文字" : u"英語・小文字";
      break;
    default:
      text = u"ひらがな";
      break;
  }
  text += state.fullWidth == 1 ? u"  |  全角" : u"  |  半角";
  text += state.keyboardLayout == 1 ? u"  |  ANSI (US)" : u"  |  JIS";
  text += state.punctuationStyle != 0 ? u"  |  ,./" : u"  |  、。・";
  return text;
}

namespace {

MenuItem Radio(std::u16string text, TrayCommand command, bool checked) {
  MenuItem item;
  item.text = std::move(text);
  item.command = static_cast<int32_t>(command);
  item.radio = true;
  item.checked = checked;
  return item;
}

// A submenu gets no command of its own; its children carry them.
MenuItem Submenu(std::u16string text, std::vector<MenuItem> children) {
  MenuItem item;
  item.text = std::move(text);
  item.children = std::move(children);
  return item;
}

MenuItem Command(std::u16string text, TrayCommand command) {
  MenuItem item;
  item.text = std::move(text);
  item.command = static_cast<int32_t>(command);
  return item;
}

}  // namespace

// Positions matter as well as commands: callers may address entries by index, for example 5 for
// the disabled entry and 6 for help, so inserting one shifts those after it.
std::vector<MenuItem> BuildTrayMenu(const InputState& state, bool update_due) {
  // The [Alt + ~] and [Shift + Caps] hints appear with the ANSI layout alone, while the layout and
  // punctuation hints are shown in both. Windows puts the text after the tab in the shortcut
  // column.
  const bool ansi = state.keyboardLayout == 1;
  std::vector<MenuItem> menu;

  // Each mode is compared by its exact value, so a mode outside 0 to 2 leaves all three unchecked.
  // The two-way groups below test zero against non-zero and so have exactly one checked item.
  MenuItem mode =
      Submenu(u"入力モード設定",
              {Radio(ansi ? u"ひらがな\t[Alt + ~]" : u"ひらがな",
                     TrayCommand::Hiragana, state.inputMode == 0),
               Radio(u"カタカナ", TrayCommand::Katakana, state.inputMode == 1),
               Radio(ansi ? u"英語\t[Alt + ~]" : u"英語",
                     TrayCommand::Alphanumeric, state.inputMode == 2)});
  mode.bitmap = MenuBitmap::Mode;
  menu.push_back(std::move(mode));

  menu.push_back(Submenu(
      u"文字幅設定", {Radio(ansi ? u"半角\t[Shift + Caps]" : u"半角",
                            TrayCommand::HalfWidth, state.fullWidth == 0),
                      Radio(ansi ? u"全角\t[Shift + Caps]" : u"全角",
                            TrayCommand::FullWidth, state.fullWidth != 0)}));

  menu.push_back(Submenu(u"キーボード配列設定",
                         {Radio(u"JIS配列\t[Alt + ;]", TrayCommand::JisLayout,
                                state.keyboardLayout == 0),
                          Radio(u"ANSI配列\t[Alt + ;]", TrayCommand::AnsiLayout,
                                state.keyboardLayout != 0)}));

  menu.push_back(Submenu(
      u"句読点設定",
      {Radio(u"、 。 ・ (和文)\t[Shift]", TrayCommand::JapanesePunctuation,
             state.punctuationStyle == 0),
       Radio(u", . / (欧文)\t[Shift]", TrayCommand::WesternPunctuation,
             state.punctuationStyle != 0)}));

  menu.push_back(Command(u"単語登録...", TrayCommand::RegisterWord));

  MenuItem extensions;
  extensions.text = u"拡張機能";
  extensions.disabled = true;
  menu.push_back(std::move(extensions));

  MenuItem update = Command(u"アップデートを確認", TrayCommand::CheckForUpdate);
  // The badge goes on the help entry too, so that it can be seen before the submenu is opened. It
  // must be set before update is moved into the list.
  if (update_due) update.bitmap = MenuBitmap::UpdateBadge;
  MenuItem help = Submenu(
      u"ヘルプと情報", {std::move(update),
                        Command(u"TavioIME Pro について", TrayCommand::About)});
  if (update_due) help.bitmap = MenuBitmap::UpdateBadge;
  menu.push_back(std::move(help));
  return menu;
}

CommandEffect RunTrayCommand(int32_t command, const InputState& state) {
  CommandEffect effect;
  // Starting from a copy means a command changes one field at most, and the commands that open
  // something return the state as it was.
  effect.state = state;
  effect.action = CommandAction::Apply;
  switch (static_cast<TrayCommand>(command)) {
    case TrayCommand::Hiragana:
    case TrayCommand::Katakana:
    case TrayCommand::Alphanumeric:
      // Relies on the three mode commands being consecutive and in the order of the mode values:
      // 1001 gives 0 and 1003 gives 2. The icon is reloaded even if that mode was already set.
      effect.state.inputMode =
          command - static_cast<int32_t>(TrayCommand::Hiragana);
      effect.reloadIcon = true;
      break;
    case TrayCommand::HalfWidth:
      effect.state.fullWidth = 0;
      break;
    case TrayCommand::FullWidth:
      effect.state.fullWidth = 1;
      break;
    case TrayCommand::JisLayout:
      effect.state.keyboardLayout = 0;
      break;
    case TrayCommand::AnsiLayout:
      effect.state.keyboardLayout = 1;
      break;
    case TrayCommand::JapanesePunctuation:
      effect.state.punctuationStyle = 0;
      break;
    case TrayCommand::WesternPunctuation:
      effect.state.punctuationStyle = 1;
      break;
    case TrayCommand::RegisterWord:
      effect.action = CommandAction::OpenWordRegistration;
      break;
    case TrayCommand::About:
      effect.action = CommandAction::OpenAbout;
      break;
    case TrayCommand::CheckForUpdate:
      effect.action = CommandAction::CheckForUpdate;
      break;
    // A number that is no tray command ends here with the state unchanged.
    default:
      effect.action = CommandAction::None;
      break;
  }
  return effect;
}

// Mode 2 goes to 0, and 0 or 1 goes to 2. Katakana is not remembered, so two clicks from mode 1
// end in 0.
CommandEffect ToggleInputMode(const InputState& state) {
  CommandEffect effect;
  effect.action = CommandAction::Apply;
  effect.state = state;
  effect.state.inputMode = state.inputMode == 2 ? 0 : 2;
  effect.reloadIcon = true;
  return effect;
}

// The block wins as a whole; fields are not merged. Equal states return early with changed left
// unset, so an idle tick costs one comparison.
FollowResult FollowSharedBlock(const InputState& tray,
                               const InputState& block) {
  FollowResult result;
  result.state = tray;
  if (tray == block) return result;
  result.changed = true;
  // A change of width or layout alone counts as changed but needs no new icon, since this looks at
  // the mode only.
  result.reloadIcon = tray.inputMode != block.inputMode;
  result.state = block;
  return result;
}

}  // namespace TavioIME
