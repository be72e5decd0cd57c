/*
 * Checks the about model through its public functions, with in-memory fakes in place of the disk
 * and the registry. Most tests walk a table of cases and print the case on failure. The fakes hold
 * plain public fields that a test sets before the call and reads afterwards. Layout expectations
 * are given in pixels for chosen client sizes at 96 and 120 dpi, so a change to one offset shows
 * up in the rectangles below it.
 */
#include "tray/about_model.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace TavioIME {
namespace {

TEST(VendorAddressTest, UseTheProductHostWithTheFixedPaths) {
  EXPECT_EQ(VendorSiteUrl(), u"https://www.tavioime.jp/");
  EXPECT_EQ(SupportPageUrl(), u"https://www.tavioime.jp/tavioime_pro/support");
  EXPECT_EQ(UpdatePageUrl(), u"https://www.tavioime.jp/tavioime_pro/update");
  EXPECT_EQ(VendorDomain(), u"www.tavioime.jp");
  // Ties the address to the domain shown in the licence window, so the two cannot drift apart.
  EXPECT_EQ(CompanySiteUrl(), u"https://" + CompanyDomain() + u"/");
}

TEST(ProgramFolderTest, KeepsThePathUpToTheLastBackslash) {
  // The last two rows sit on either side of the length limit: 3 + 254 + 3 characters is 260 and is
  // refused, one fewer is accepted.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"C:\\Program Files\\TavioIME\\TavioTray.exe",
       u"C:\\Program Files\\TavioIME\\"},
      {u"C:\\TavioTray.exe", u"C:\\"},
      {u"TavioTray.exe", u""},
      {u"C:\\" + std::u16string(254, u'a') + u".ex", u""},  // 260
      {u"C:\\" + std::u16string(253, u'a') + u".ex",
       u"C:\\"},  // 259 characters
  };
  for (const auto& [path, folder] : cases) {
    EXPECT_EQ(ProgramFolder(path), folder) << path.size();
  }
}

TEST(LicenseTextTest, NormalisesEveryLineEnd) {
  // An LF does not absorb a CR after it, so "\n\r" is two line ends. "\r\r\n\n" splits into CR, CR
  // LF and LF, which makes three.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"a\rb", u"a\r\nb"},
      {u"a\nb", u"a\r\nb"},
      {u"a\r\nb", u"a\r\nb"},
      {u"a\n\rb", u"a\r\n\r\nb"},
      {u"\r\r\n\n", u"\r\n\r\n\r\n"},
      {u"abc", u"abc"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeLineEnds(in), out);
}

TEST(LicenseTextTest, DecodesUtf8WithReplacement) {
  // The literal after \xFF is split because a following b would be read as another hex digit. Both
  // bytes of the truncated sequence and all three of the encoded surrogate are replaced one by
  // one.
  const std::pair<std::string, std::u16string> cases[] = {
      {"ライセンス", u"ライセンス"},
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xE3\x81", u"\uFFFD\uFFFD"},  // truncated sequence
      {"\xF0\x9F\x98\x80", u"😀"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(DecodeUtf8Lossy(bytes), text);
  }
}

// Size still answers when unreadable is set, so a test can reach the path where the size check
// passes and the read then fails.
class FakeFiles final : public LicenseFileReader {
 public:
  std::optional<uint64_t> Size(const std::u16string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second.size();
  }
  std::optional<std::string> Read(const std::u16string& path) override {
    auto it = files.find(path);
    if (it == files.end() || unreadable) return std::nullopt;
    return it->second;
  }
  std::map<std::u16string, std::string> files;
  bool unreadable = false;
};

TEST(LicenseTextTest, ComposesJapaneseThenEnglish) {
  // One byte over the limit and exactly at the limit, to pin the comparison as "larger than" and
  // not "at least".
  const std::string too_big(kMaxLicenseFileBytes + 1, 'x');
  const std::string largest(kMaxLicenseFileBytes, 'x');
  struct Case {
    const char* name;
    std::optional<std::string> ja;
    std::optional<std::string> en;
    std::u16string expected;
  };
  // A nullopt entry leaves the file out of the fake, while an empty string adds a file of zero
  // bytes. Both must count as no text, so the not-found message appears only when neither language
  // has any.
  const Case cases[] = {
      {"both", "日本語\n第2行", "English\rline 2",
       u"日本語\r\n第2行\r\n\r\nEnglish\r\nline 2"},
      {"English only", std::nullopt, "English", u"English"},
      {"Japanese only", "日本語", std::nullopt, u"日本語\r\n\r\n"},
      {"neither", std::nullopt, std::nullopt, kLicenseNotFoundText},
      {"empty files", "", "", kLicenseNotFoundText},
      {"Japanese too large", too_big, "E", u"E"},
      {"largest allowed", std::nullopt, largest,
       std::u16string(kMaxLicenseFileBytes, u'x')},
  };
  for (const Case& c : cases) {
    // A fresh fake for each case keeps files of an earlier row from leaking into the next.
    FakeFiles files;
    if (c.ja) files.files[u"C:\\T\\LICENSE_ja.txt"] = *c.ja;
    if (c.en) files.files[u"C:\\T\\LICENSE_en.txt"] = *c.en;
    EXPECT_EQ(LoadLicenseText(files, u"C:\\T\\"), c.expected) << c.name;
  }
  FakeFiles unreadable;
  unreadable.files[u"LICENSE_en.txt"] = "E";
  unreadable.unreadable = true;
  // With an empty folder the path is the bare file name, which is the key used in the fake.
  EXPECT_EQ(LoadLicenseText(unreadable, u""), kLicenseNotFoundText);
}

// Write also updates stored, so a later Read sees the new value as a well-formed one. The separate
// written field stays empty until a write happens, which lets tests tell a kept value from a
// rewritten one.
class FakeStore final : public ReminderStore {
 public:
  bool Open() override { return opens; }
  StoredReminder Read() override { return stored; }
  bool Write(uint64_t filetime) override {
    written = filetime;
    stored = {true, true, 8, filetime};
    return true;
  }
  void Close() override {}
  bool opens = true;
  StoredReminder stored;
  std::optional<uint64_t> written;
};

TEST(UpdateReminderTest, FourteenDaysInFiletimeUnits) {
  // Spells the interval out as days, hours, seconds and 100 ns units, so a slip in the constant's
  // digits is caught.
  EXPECT_EQ(kUpdateReminderInterval, 14ull * 24 * 3600 * 10'000'000);
  EXPECT_EQ(kUpdateReminderInterval, 12'096'000'000'000ull);
}

TEST(UpdateReminderTest, DamagedValuesAreReplacedByNowPlusFourteenDays) {
  constexpr uint64_t kNow = 133'000'000'000'000'000;
  constexpr uint64_t kDefault = kNow + kUpdateReminderInterval;
  struct Case {
    const char* name;
    StoredReminder stored;
    uint64_t next;
    bool due;
    bool rewritten;
  };
  // The wrong type and wrong size rows hold a time just before now. If such a value were accepted
  // it would be due, so the expected false proves that it was rejected. The row for exactly now
  // fixes the comparison as now >= next.
  const Case cases[] = {
      {"missing", {}, kDefault, false, true},
      {"wrong type", {true, false, 8, kNow - 1}, kDefault, false, true},
      {"wrong size", {true, true, 4, kNow - 1}, kDefault, false, true},
      {"zero", {true, true, 8, 0}, kDefault, false, true},
      {"in the past", {true, true, 8, kNow - 1}, kNow - 1, true, false},
      {"exactly now", {true, true, 8, kNow}, kNow, true, false},
      {"in the future", {true, true, 8, kNow + 1}, kNow + 1, false, false},
  };
  for (const Case& c : cases) {
    FakeStore store;
    store.stored = c.stored;
    const UpdateReminder reminder = LoadUpdateReminder(store, kNow);
    EXPECT_EQ(reminder.next, c.next) << c.name;
    EXPECT_EQ(reminder.due, c.due) << c.name;
    // Sound values must be left alone in the store, not merely returned unchanged.
    EXPECT_EQ(store.written.has_value(), c.rewritten) << c.name;
    if (c.rewritten) {
      EXPECT_EQ(*store.written, kDefault) << c.name;
    }
  }
}

TEST(UpdateReminderTest, WithoutTheKeyTheReminderLivesInMemory) {
  FakeStore store;
  store.opens = false;
  const UpdateReminder loaded = LoadUpdateReminder(store, 1000);
  EXPECT_EQ(loaded.next, 1000 + kUpdateReminderInterval);
  EXPECT_FALSE(loaded.due);
  // The command starts from its own now, 5000, and not from the time that was loaded at 1000.
  const UpdateReminder moved = RunUpdateReminderCommand(store, 5000);
  EXPECT_EQ(moved.next, 5000 + kUpdateReminderInterval);
  EXPECT_FALSE(store.written.has_value());
}

TEST(UpdateReminderTest, TheCommandMovesTheReminderAhead) {
  FakeStore store;
  // A stored time of 10 is already past at 20, so the reminder is due before the command runs.
  store.stored = {true, true, 8, 10};
  ASSERT_TRUE(LoadUpdateReminder(store, 20).due);
  const UpdateReminder moved = RunUpdateReminderCommand(store, 20);
  EXPECT_FALSE(moved.due);
  EXPECT_EQ(moved.next, 20 + kUpdateReminderInterval);
  EXPECT_EQ(store.written, 20 + kUpdateReminderInterval);
}

TEST(LayoutScaleTest, RoundsEachLengthOnItsOwn) {
  struct Case {
    int value;
    int dpi;
    int scaled;
  };
  // 3 × 144 / 96 is 4.5 and goes to 5, and −3 goes to −5, which shows halves moving away from zero
  // on both sides. A dpi of 0 scales to 0 here, since replacing it by 96 is the work of
  // EffectiveDpi.
  const Case cases[] = {
      {42, 96, 42},  {42, 120, 53},  // 52.5 rounds up
      {42, 144, 63}, {34, 120, 43},  // 42.5
      {1, 120, 1},   {3, 144, 5},    // 4.5
      {-3, 144, -5}, {640, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleLength(c.value, c.dpi), c.scaled) << c.value << "@" << c.dpi;
  }
  // 53 + 53 is 106, while 84 at 120 dpi is exactly 105. The layouts depend on this difference.
  EXPECT_NE(ScaleLength(42, 120) + ScaleLength(42, 120), ScaleLength(84, 120));
  EXPECT_EQ(EffectiveDpi(0), 96);
  EXPECT_EQ(EffectiveDpi(-5), 96);
  EXPECT_EQ(EffectiveDpi(144), 144);
  EXPECT_EQ(FontHeightForPoints(20, 96), -27);  // 26.67
  EXPECT_EQ(FontHeightForPoints(9, 96), -12);
  EXPECT_EQ(FontHeightForPoints(10, 120), -17);  // 16.67
}

TEST(LayoutTest, AboutWindowAt96And120Dpi) {
  // The width is 624 − 2 × 32 = 560, and the first link starts at 24 + 42 + 42 + 132 = 240.
  const AboutLayout at96 = LayOutAbout(624, 461, 96);
  EXPECT_EQ(at96.title, (LayoutRect{32, 24, 560, 34}));
  EXPECT_EQ(at96.subtitle, (LayoutRect{32, 66, 560, 24}));
  EXPECT_EQ(at96.body, (LayoutRect{32, 108, 560, 112}));
  EXPECT_EQ(at96.site, (LayoutRect{32, 240, 560, 28}));
  EXPECT_EQ(at96.support, (LayoutRect{32, 274, 560, 28}));
  EXPECT_EQ(at96.license, (LayoutRect{32, 308, 560, 28}));
  EXPECT_EQ(at96.close, (LayoutRect{480, 397, 112, 32}));

  // s(42) = 53 at 120 dpi, so y + s(42) + s(42) is 30 + 106, not 30 + 105.
  const AboutLayout at120 = LayOutAbout(780, 580, 120);
  EXPECT_EQ(at120.subtitle, (LayoutRect{40, 83, 700, 30}));
  EXPECT_EQ(at120.body, (LayoutRect{40, 136, 700, 140}));
  EXPECT_EQ(at120.site, (LayoutRect{40, 301, 700, 35}));
  // The link step is s(34), which is 42.5 at 120 dpi and rounds to 43 each time.
  EXPECT_EQ(at120.support.y, 301 + 43);
  EXPECT_EQ(at120.license.y, 301 + 43 + 43);
  EXPECT_EQ(at120.close, (LayoutRect{780 - 140 - 40, 580 - 40 - 40, 140, 40}));
}

TEST(LayoutTest, LicenseWindowTextFieldFillsOrFallsBack) {
  const LicenseLayout at96 = LayOutLicense(864, 661, 96);
  EXPECT_EQ(at96.title, (LayoutRect{28, 20, 808, 32}));
  EXPECT_EQ(at96.intro, (LayoutRect{28, 58, 808, 28}));
  EXPECT_EQ(at96.links, (LayoutRect{28, 92, 808, 26}));
  // The field starts at 20 + 38 + 34 + 34 = 126 and ends 16 above the button, which leaves 459
  // pixels.
  EXPECT_EQ(at96.text, (LayoutRect{28, 126, 808, 661 - 32 - 28 - 16 - 126}));
  EXPECT_EQ(at96.close, (LayoutRect{864 - 112 - 28, 661 - 32 - 28, 112, 32}));

  // Too short for the field: it keeps s(240).
  const LicenseLayout small = LayOutLicense(300, 200, 96);
  EXPECT_EQ(small.text.height, 240);
  // At a height of 202 the button starts at 142, and 142 − 16 equals the field's top of 126, so
  // the fallback still applies. One more pixel gives a field of height 1.
  const LicenseLayout edge = LayOutLicense(300, 126 + 16 + 32 + 28, 96);
  EXPECT_EQ(edge.text.height, 240);  // t == B - s(16)
  const LicenseLayout one = LayOutLicense(300, 126 + 16 + 32 + 28 + 1, 96);
  EXPECT_EQ(one.text.height, 1);
}

}  // namespace
}  // namespace TavioIME
