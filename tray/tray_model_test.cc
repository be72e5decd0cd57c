/*
 * Checks the tray's value rules by building an InputState from five numbers, passing it to a model
 * function and comparing the returned text, menu or effect with literals. Most tests loop over a
 * table, so a new rule usually needs just one more row. The menu is a tree and is tested in two
 * ways: flattened to strings for a comparison of the whole, and indexed by group for the radio
 * marks. The tests share no state and open no window, so their order does not matter.
 */
#include "tray/tray_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TavioIME {
namespace {

// The order follows InputState's fields. All five arguments are int32_t, so two swapped in a call
// still compile and only show up as a wrong expectation.
InputState State(int32_t mode, int32_t width, int32_t layout,
                 int32_t punctuation, int32_t upper) {
  return InputState{mode, width, layout, punctuation, upper};
}

struct StatusCase {
  InputState state;
  std::u16string text;
};

TEST(StatusTextTest, JoinsTheFourParts) {
  const StatusCase cases[] = {
      {State(0, 0, 0, 0, 0), u"ひらがな  |  半角  |  JIS  |  、。・"},
      {State(1, 1, 1, 1, 0), u"カタカナ  |  全角  |  ANSI (US)  |  ,./"},
      {State(2, 0, 0, 0, 0), u"英語・小文字  |  半角  |  JIS  |  、。・"},
      {State(2, 0, 0, 0, 1), u"英語・大文字  |  半角  |  JIS  |  、。・"},
      // Upper case only matters in alphanumeric mode.
      {State(0, 0, 0, 0, 1), u"ひらがな  |  半角  |  JIS  |  、。・"},
      // Out-of-range modes read as hiragana; any non-zero punctuation is
      // Western, but only exactly 1 means full width or ANSI.
      {State(3, 2, 2, 5, 0), u"ひらがな  |  半角  |  JIS  |  ,./"},
      {State(-1, 1, 0, 0, 0), u"ひらがな  |  全角  |  JIS  |  、。・"},
  };
  for (const StatusCase& c : cases) {
    EXPECT_EQ(StatusText(c.state), c.text);
  }
}

// The menu flattened to "position/position text [cmd] flags" lines.
void Flatten(const std::vector<MenuItem>& items, const std::string& prefix,
             std::vector<std::u16string>* lines) {
  // Visits parents before their children. With prefix "3/" and i = 1 the line starts "3/1", and
  // the children of that item get the prefix "3/1/".
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    std::u16string line;
    // std::to_string gives narrow text, which cannot be appended to a UTF-16 string. Widening it
    // char by char works because digits and slashes are ASCII.
    for (char c : prefix + std::to_string(i)) line.push_back(c);
    line += u" " + item.text;
    if (item.command != 0) {
      line += u" #";
      for (char c : std::to_string(item.command)) line.push_back(c);
    }
    // An unchecked radio item still prints "( )", so losing the radio flag fails the comparison
    // too. The checked flag of an item that is not a radio item is not printed.
    if (item.radio) line += item.checked ? u" (o)" : u" ( )";
    if (item.disabled) line += u" disabled";
    if (item.bitmap == MenuBitmap::Mode) line += u" [mode]";
    if (item.bitmap == MenuBitmap::UpdateBadge) line += u" [badge]";
    lines->push_back(line);
    Flatten(item.children, prefix + std::to_string(i) + "/", lines);
  }
}

std::vector<std::u16string> Lines(const InputState& state, bool update_due) {
  std::vector<std::u16string> lines;
  Flatten(BuildTrayMenu(state, update_due), "", &lines);
  return lines;
}

TEST(TrayMenuTest, JisLayoutHidesModeAndWidthHints) {
  // ElementsAre fixes order and count, so an added, dropped or moved item fails. Layout and
  // punctuation keep their key hints under both layouts; only those of mode and width go away.
  EXPECT_THAT(
      Lines(State(0, 0, 0, 0, 0), false),
      ::testing::ElementsAre(
          u"0 入力モード設定 [mode]", u"0/0 ひらがな #1001 (o)",
          u"0/1 カタカナ #1002 ( )", u"0/2 英語 #1003 ( )", u"1 文字幅設定",
          u"1/0 半角 #1004 (o)", u"1/1 全角 #1005 ( )", u"2 キーボード配列設定",
          u"2/0 JIS配列\t[Alt + ;] #1006 (o)",
          u"2/1 ANSI配列\t[Alt + ;] #1007 ( )", u"3 句読点設定",
          u"3/0 、 。 ・ (和文)\t[Shift] #1009 (o)",
          u"3/1 , . / (欧文)\t[Shift] #1010 ( )", u"4 単語登録... #1012",
          u"5 拡張機能 disabled", u"6 ヘルプと情報",
          u"6/0 アップデートを確認 #1011", u"6/1 TavioIME Pro について #1008"));
}

TEST(TrayMenuTest, AnsiLayoutShowsHintsAndBadgesWhenDue) {
  // Katakana has no hint even here, because the key shown switches between hiragana and
  // alphanumeric. A due update marks both the command and its submenu, so the badge can be seen
  // before the submenu is opened.
  EXPECT_THAT(
      Lines(State(1, 1, 1, 1, 0), true),
      ::testing::ElementsAre(
          u"0 入力モード設定 [mode]", u"0/0 ひらがな\t[Alt + ~] #1001 ( )",
          u"0/1 カタカナ #1002 (o)", u"0/2 英語\t[Alt + ~] #1003 ( )",
          u"1 文字幅設定", u"1/0 半角\t[Shift + Caps] #1004 ( )",
          u"1/1 全角\t[Shift + Caps] #1005 (o)", u"2 キーボード配列設定",
          u"2/0 JIS配列\t[Alt + ;] #1006 ( )",
          u"2/1 ANSI配列\t[Alt + ;] #1007 (o)", u"3 句読点設定",
          u"3/0 、 。 ・ (和文)\t[Shift] #1009 ( )",
          u"3/1 , . / (欧文)\t[Shift] #1010 (o)", u"4 単語登録... #1012",
          u"5 拡張機能 disabled", u"6 ヘルプと情報 [badge]",
          u"6/0 アップデートを確認 #1011 [badge]",
          u"6/1 TavioIME Pro について #1008"));
}

TEST(TrayMenuTest, RadioChecksFollowEveryField) {
  struct Case {
    InputState state;
    // `group` is the position of the submenu in the top level (0 mode, 1 width, 2 layout, 3
    // punctuation), `checked` the position of its one checked child.
    int group;
    int checked;
  };
  // Values beyond 1 check the second item of width, layout and punctuation. StatusText differs
  // here: width 7 checks full width in the menu, while the status line takes only exactly 1 as
  // full width.
  const Case cases[] = {
      {State(2, 0, 0, 0, 0), 0, 2},
      {State(0, 7, 0, 0, 0), 1, 1},
      {State(0, 0, 3, 0, 0), 2, 1},
      {State(0, 0, 0, 9, 0), 3, 1},
  };
  for (const Case& c : cases) {
    const std::vector<MenuItem> menu = BuildTrayMenu(c.state, false);
    const std::vector<MenuItem>& group = menu[c.group].children;
    for (size_t i = 0; i < group.size(); ++i) {
      // Compares the unchecked items as well, so two marks in one group fail.
      EXPECT_EQ(group[i].checked, static_cast<int>(i) == c.checked)
          << "group " << c.group << " item " << i;
    }
  }
}

TEST(TrayCommandTest, EachCommandChangesItsFieldOnly) {
  struct Case {
    TrayCommand command;
    CommandAction action;
    InputState after;
    bool reload;
  };
  // Each field starts at 1, so a command that also clears a second field is noticed. Commands that
  // choose the current value, such as Katakana, expect the same state back but still Apply.
  const InputState before = State(1, 1, 1, 1, 1);
  // The reload flag depends on the command, not on a difference in state: Katakana on mode 1
  // expects a redraw, HalfWidth changes the width and expects none.
  const Case cases[] = {
      {TrayCommand::Hiragana, CommandAction::Apply, State(0, 1, 1, 1, 1), true},
      {TrayCommand::Katakana, CommandAction::Apply, State(1, 1, 1, 1, 1), true},
      {TrayCommand::Alphanumeric, CommandAction::Apply, State(2, 1, 1, 1, 1),
       true},
      {TrayCommand::HalfWidth, CommandAction::Apply, State(1, 0, 1, 1, 1),
       false},
      {TrayCommand::FullWidth, CommandAction::Apply, State(1, 1, 1, 1, 1),
       false},
      {TrayCommand::JisLayout, CommandAction::Apply, State(1, 1, 0, 1, 1),
       false},
      {TrayCommand::AnsiLayout, CommandAction::Apply, State(1, 1, 1, 1, 1),
       false},
      {TrayCommand::JapanesePunctuation, CommandAction::Apply,
       State(1, 1, 1, 0, 1), false},
      {TrayCommand::WesternPunctuation, CommandAction::Apply,
       State(1, 1, 1, 1, 1), false},
      {TrayCommand::RegisterWord, CommandAction::OpenWordRegistration, before,
       false},
      {TrayCommand::About, CommandAction::OpenAbout, before, false},
      {TrayCommand::CheckForUpdate, CommandAction::CheckForUpdate, before,
       false},
  };
  for (const Case& c : cases) {
    const CommandEffect effect =
        RunTrayCommand(static_cast<int32_t>(c.command), before);
    EXPECT_EQ(effect.action, c.action) << static_cast<int>(c.command);
    EXPECT_EQ(effect.state, c.after) << static_cast<int>(c.command);
    EXPECT_EQ(effect.reloadIcon, c.reload) << static_cast<int>(c.command);
  }
}

TEST(TrayCommandTest, UnknownCommandsDoNothing) {
  // 1000 and 1013 lie just outside the range of ids 1001 to 1012, and 0 is the id of menu items
  // without a command.
  for (int32_t command : {0, 1000, 1013, -1}) {
    EXPECT_EQ(RunTrayCommand(command, State(0, 0, 0, 0, 0)).action,
              CommandAction::None)
        << command;
  }
}

TEST(TrayToggleTest, AlphanumericGoesToHiraganaEverythingElseToAlphanumeric) {
  // Mode 3 is out of range and counts as not alphanumeric, so it goes to 2.
  const std::pair<int32_t, int32_t> cases[] = {{0, 2}, {1, 2}, {2, 0}, {3, 2}};
  for (const auto& [from, to] : cases) {
    const CommandEffect effect = ToggleInputMode(State(from, 1, 0, 1, 1));
    EXPECT_EQ(effect.action, CommandAction::Apply);
    EXPECT_EQ(effect.state, State(to, 1, 0, 1, 1)) << from;
    EXPECT_TRUE(effect.reloadIcon);
  }
  EXPECT_EQ(StatusText(ToggleInputMode(State(1, 0, 0, 0, 0)).state),
            u"英語・小文字  |  半角  |  JIS  |  、。・");
}

TEST(FollowSharedBlockTest, TakesChangesAndReloadsTheIconOnlyForTheMode) {
  struct Case {
    InputState tray;
    InputState block;
    bool changed;
    bool reload;
  };
  const Case cases[] = {
      {State(0, 0, 0, 0, 0), State(0, 0, 0, 0, 0), false, false},
      {State(2, 1, 1, 1, 1), State(2, 1, 1, 1, 1), false, false},
      {State(0, 0, 0, 0, 0), State(1, 0, 0, 0, 0), true, true},
      {State(0, 0, 0, 0, 0), State(0, 1, 0, 0, 0), true, false},
      {State(0, 0, 0, 0, 0), State(0, 0, 1, 0, 0), true, false},
      {State(0, 0, 0, 0, 0), State(0, 0, 0, 1, 0), true, false},
      {State(2, 0, 0, 0, 0), State(2, 0, 0, 0, 1), true, false},
  };
  for (const Case& c : cases) {
    const FollowResult result = FollowSharedBlock(c.tray, c.block);
    EXPECT_EQ(result.changed, c.changed);
    EXPECT_EQ(result.reloadIcon, c.reload);
    // The state is expected to be filled even when nothing changed; it then equals the tray's own
    // copy.
    EXPECT_EQ(result.state, c.changed ? c.block : c.tray);
  }
}

}  // namespace
}  // namespace TavioIME
