#ifndef TAVIOIME_TRAY_ABOUT_WINDOW_WIN_H_
#define TAVIOIME_TRAY_ABOUT_WINDOW_WIN_H_

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tray/about_model.h"
#include "tray/ui_ports_win.h"

namespace TavioIME {

inline constexpr wchar_t kAboutWindowClass[] = L"TavioIME_AboutWindow";
inline constexpr wchar_t kLicenseWindowClass[] = L"TavioIME_LicenseWindow";
inline constexpr int kIconResourceId = 101;

// What the about and licence windows need from the host. `shell` must
// outlive every window opened with it; `licenseFolder` ends in a backslash
// (or is empty) and holds LICENSE_ja.txt and LICENSE_en.txt.
struct AboutContext {
  HINSTANCE instance = nullptr;
  ShellOpenPort* shell = nullptr;
  std::wstring licenseFolder;
  // The link control's window class; tests name a missing class to get
  // the plain-form buttons that common controls before version 6 give.
  std::wstring linkClass = L"SysLink";
};

// A new about window owned by `owner` each call; null when it cannot be
// made (nothing is shown then).
HWND OpenAboutWindow(HWND owner, const AboutContext& context);
// The licence window owned by `owner`.
HWND OpenLicenseWindow(HWND owner, const AboutContext& context);

// The folder of the running program (with its last backslash), or empty.
[[nodiscard]] std::wstring ThisProgramFolder();

// The current UTC time as a FILETIME count.
[[nodiscard]] uint64_t NowFiletime();

// HKCU\Software\TavioIME\Pro, value NextUpdateReminderUtc (REG_QWORD).
inline constexpr wchar_t kReminderKey[] = L"Software\\TavioIME\\Pro";
inline constexpr wchar_t kReminderValue[] = L"NextUpdateReminderUtc";

class RegistryReminderStore final : public ReminderStore {
 public:
  ~RegistryReminderStore() override { Close(); }
  bool Open() override;
  StoredReminder Read() override;
  bool Write(uint64_t filetime) override;
  void Close() override;

 private:
  HKEY key_ = nullptr;
};

// Reads files with shared reading.
class DiskLicenseFiles final : public LicenseFileReader {
 public:
  std::optional<uint64_t> Size(const std::u16string& path) override;
  std::optional<std::string> Read(const std::u16string& path) override;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TRAY_ABOUT_WINDOW_WIN_H_
