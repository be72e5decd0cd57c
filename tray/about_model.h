#ifndef TAVIOIME_TRAY_ABOUT_MODEL_H_
#define TAVIOIME_TRAY_ABOUT_MODEL_H_

// The about and licence windows and the update reminder without windows:
// the vendor's addresses, the licence text rules, the reminder's FILETIME
// arithmetic and the layouts scaled for a dpi. Texts are UTF-16.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace TavioIME {

// --- Addresses ---------------------------------------------------------

// The internal target of the about window's licence link; it opens the
// licence window and is never handed to the shell.
inline constexpr char16_t kLicenseLinkTarget[] = u"tavio://license";

[[nodiscard]] std::u16string VendorSiteUrl();   // https://<host>/
[[nodiscard]] std::u16string SupportPageUrl();  // .../tavioime_pro/support
[[nodiscard]] std::u16string UpdatePageUrl();   // .../tavioime_pro/update
[[nodiscard]] std::u16string CompanySiteUrl();
[[nodiscard]] std::u16string VendorDomain();  // as the licence window shows it
[[nodiscard]] std::u16string CompanyDomain();

// --- Licence text ------------------------------------------------------

inline constexpr uint64_t kMaxLicenseFileBytes = 1'048'576;
inline constexpr char16_t kLicenseJapaneseFile[] = u"LICENSE_ja.txt";
inline constexpr char16_t kLicenseEnglishFile[] = u"LICENSE_en.txt";
inline constexpr char16_t kLicenseNotFoundText[] =
    u"LICENSE_ja.txt / LICENSE_en.txt が見つかりません。\r\nrelease "
    u"パッケージまたはインストール先の TavioIME フォルダーを確認してください。";

// The folder of `program_path` up to and including its last backslash;
// empty for a path of 260 characters or more, or without a backslash.
[[nodiscard]] std::u16string ProgramFolder(std::u16string_view program_path);

// UTF-8 to UTF-16; each byte that does not start a valid sequence becomes
// U+FFFD.
[[nodiscard]] std::u16string DecodeUtf8Lossy(std::string_view bytes);

// Every CR (with or without a following LF) and every lone LF to CR LF.
[[nodiscard]] std::u16string NormalizeLineEnds(std::u16string_view text);

// Reads licence files (the Win32 build reads the disk, tests use fakes).
class LicenseFileReader {
 public:
  virtual ~LicenseFileReader() = default;
  // The file's size in bytes, or nothing when it cannot be opened.
  [[nodiscard]] virtual std::optional<uint64_t> Size(
      const std::u16string& path) = 0;
  // The whole file, or nothing when it cannot be read.
  [[nodiscard]] virtual std::optional<std::string> Read(
      const std::u16string& path) = 0;
};

// One file's text: empty when missing, empty, larger than 1 MiB or
// unreadable.
[[nodiscard]] std::u16string ReadLicenseFile(LicenseFileReader& reader,
                                             const std::u16string& path);

// Japanese, an empty line, English (either may be missing), or the
// not-found text; line ends normalised.
[[nodiscard]] std::u16string ComposeLicenseText(std::u16string_view japanese,
                                                std::u16string_view english);

// Both files from `folder` (ending in a backslash, or empty).
[[nodiscard]] std::u16string LoadLicenseText(LicenseFileReader& reader,
                                             const std::u16string& folder);

// --- Update reminder ---------------------------------------------------

// FILETIME units (100 ns) in 14 days.
inline constexpr uint64_t kUpdateReminderInterval = 12'096'000'000'000;

// The stored value of NextUpdateReminderUtc as the registry gave it.
struct StoredReminder {
  bool present = false;
  bool isQword = false;  // REG_QWORD
  uint32_t size = 0;     // bytes
  uint64_t value = 0;
};

// The registry key Software\TavioIME\Pro of the current user.
class ReminderStore {
 public:
  virtual ~ReminderStore() = default;
  // Opens or creates the key; false when it cannot.
  [[nodiscard]] virtual bool Open() = 0;
  [[nodiscard]] virtual StoredReminder Read() = 0;
  virtual bool Write(uint64_t filetime) = 0;
  virtual void Close() = 0;
};

struct UpdateReminder {
  uint64_t next = 0;  // FILETIME, UTC
  bool due = false;
};

// Start-up: a missing, mistyped, wrongly sized or zero value is replaced
// by now + 14 days (stored); without the key the reminder lives in memory.
[[nodiscard]] UpdateReminder LoadUpdateReminder(ReminderStore& store,
                                                uint64_t now);

[[nodiscard]] inline bool IsUpdateDue(uint64_t now, uint64_t next) {
  return now >= next;
}

// アップデートを確認: not due, next reminder 14 days ahead (stored when the
// key opens).
[[nodiscard]] UpdateReminder RunUpdateReminderCommand(ReminderStore& store,
                                                      uint64_t now);

// --- Layouts -------------------------------------------------------------

// The display context's vertical dpi, or 96 when it is not positive.
[[nodiscard]] int EffectiveDpi(int reported_dpi);
// s(v) = v × dpi / 96, rounded to the nearest integer (halves away from 0).
[[nodiscard]] int ScaleLength(int length, int dpi);
// The LOGFONT height of `points`: −(points × dpi / 72), rounded.
[[nodiscard]] int FontHeightForPoints(int points, int dpi);

struct LayoutRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const LayoutRect&, const LayoutRect&) = default;
};

struct AboutLayout {
  LayoutRect title;     // 2101
  LayoutRect subtitle;  // 2102
  LayoutRect body;      // 2103
  LayoutRect site;      // 2104
  LayoutRect support;   // 2105
  LayoutRect license;   // 2106
  LayoutRect close;     // 2107
};

struct LicenseLayout {
  LayoutRect title;  // 2002
  LayoutRect intro;  // 2003
  LayoutRect links;  // 2004
  LayoutRect text;   // 2001
  LayoutRect close;  // 2005
};

// Client width and height in pixels.
[[nodiscard]] AboutLayout LayOutAbout(int client_width, int client_height,
                                      int dpi);
[[nodiscard]] LicenseLayout LayOutLicense(int client_width, int client_height,
                                          int dpi);

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_ABOUT_MODEL_H_
