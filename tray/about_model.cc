/*
 * Builds the texts and numbers the about and licence windows show, without touching Windows
 * itself. Licence text flows from the reader through size checks, UTF-8 decoding and joining to
 * one line-end pass over the result. The reminder functions open a store, read or write one
 * FILETIME value and close it again. The layout functions turn a client size and dpi into
 * rectangles, passing every fixed length through ScaleLength. Nothing here keeps state between
 * calls.
 */
#include "tray/about_model.h"

#include "protocol/utf.h"
#include "service/ranking/candidate_text.h"

namespace TavioIME {
namespace {

// The company behind the product; the product's own host is shared with
// the engine's help page.
constexpr std::string_view kCompanyWebSiteHost = "www.tavio.co.jp";

// Copies one byte to one UTF-16 unit, which is right for ASCII such as host names but not for
// UTF-8 text.
std::u16string Widen(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

std::u16string VendorUrl(std::u16string_view path) {
  return u"https://" + Widen(kVendorWebSiteHost) + std::u16string(path);
}

// MulDiv's rounding: to the nearest integer, halves away from zero.
int MulDivRounded(int64_t value, int64_t numerator, int64_t denominator) {
  // The sign is taken off before halving, because integer division cuts towards zero. 42 × 120 /
  // 96 gives (5040 + 48) / 96 = 53, and −3 × 144 / 96 gives −(480 / 96) = −5. The denominator must
  // be positive.
  const int64_t product = value * numerator;
  const int64_t half = denominator / 2;
  if (product >= 0) return static_cast<int>((product + half) / denominator);
  return static_cast<int>(-((-product + half) / denominator));
}

}  // namespace

std::u16string VendorSiteUrl() { return VendorUrl(u"/"); }
std::u16string SupportPageUrl() { return VendorUrl(u"/tavioime_pro/support"); }
std::u16string UpdatePageUrl() { return VendorUrl(u"/tavioime_pro/update"); }
std::u16string CompanySiteUrl() {
  return u"https://" + Widen(kCompanyWebSiteHost) + u"/";
}
std::u16string VendorDomain() { return Widen(kVendorWebSiteHost); }
std::u16string CompanyDomain() { return Widen(kCompanyWebSiteHost); }

std::u16string ProgramFolder(std::u16string_view program_path) {
  if (program_path.size() >= 260) return {};
  const size_t slash = program_path.rfind(u'\\');
  if (slash == std::u16string_view::npos) return {};
  return std::u16string(program_path.substr(0, slash + 1));
}

std::u16string DecodeUtf8Lossy(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t code_point = 0;
    if (!DecodeUtf8(bytes, &pos, &code_point)) {
      // Stepping one byte after a failure lets decoding resume at the next valid start, so a stray
      // byte costs one mark and the text after it survives.
      text.push_back(u'\uFFFD');
      ++pos;
      continue;
    }
    if (code_point >= 0x10000) {
      // Splits the value into a surrogate pair: U+1F600 becomes 0xF600, giving 0xD83D and 0xDE00.
      code_point -= 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(code_point));
    }
  }
  return text;
}

std::u16string NormalizeLineEnds(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      out += u"\r\n";
      // Skips the LF of a CR LF pair, which would otherwise count as a second line end.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      out += u"\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string ReadLicenseFile(LicenseFileReader& reader,
                               const std::u16string& path) {
  // The size is asked first so that an oversized file is turned down before its bytes are read.
  const std::optional<uint64_t> size = reader.Size(path);
  if (!size || *size == 0 || *size > kMaxLicenseFileBytes) return {};
  const std::optional<std::string> bytes = reader.Read(path);
  // A file that changed size between the two looks is read as it is now,
  // within the same limits.
  if (!bytes || bytes->empty() || bytes->size() > kMaxLicenseFileBytes) {
    return {};
  }
  return DecodeUtf8Lossy(*bytes);
}

std::u16string ComposeLicenseText(std::u16string_view japanese,
                                  std::u16string_view english) {
  std::u16string text(japanese);
  // The separator depends on the Japanese text alone, so Japanese without English ends in an empty
  // line.
  if (!text.empty()) text += u"\r\n\r\n";
  text += english;
  if (text.empty()) text = kLicenseNotFoundText;
  return NormalizeLineEnds(text);
}

std::u16string LoadLicenseText(LicenseFileReader& reader,
                               const std::u16string& folder) {
  return ComposeLicenseText(
      ReadLicenseFile(reader, folder + kLicenseJapaneseFile),
      ReadLicenseFile(reader, folder + kLicenseEnglishFile));
}

UpdateReminder LoadUpdateReminder(ReminderStore& store, uint64_t now) {
  const uint64_t fallback = now + kUpdateReminderInterval;
  UpdateReminder reminder;
  if (!store.Open()) {
    reminder.next = fallback;
    reminder.due = false;
    return reminder;
  }
  const StoredReminder stored = store.Read();
  uint64_t next = stored.value;
  // A valid time in the past is kept, not replaced, so the reminder stays due at later starts
  // until the command moves it.
  if (!stored.present || !stored.isQword || stored.size != 8 ||
      stored.value == 0) {
    next = fallback;
    store.Write(next);
  }
  store.Close();
  reminder.next = next;
  reminder.due = IsUpdateDue(now, next);
  return reminder;
}

UpdateReminder RunUpdateReminderCommand(ReminderStore& store, uint64_t now) {
  UpdateReminder reminder;
  reminder.due = false;
  reminder.next = now + kUpdateReminderInterval;
  if (store.Open()) {
    store.Write(reminder.next);
    store.Close();
  }
  return reminder;
}

int EffectiveDpi(int reported_dpi) {
  return reported_dpi > 0 ? reported_dpi : 96;
}

int ScaleLength(int length, int dpi) { return MulDivRounded(length, dpi, 96); }

int FontHeightForPoints(int points, int dpi) {
  // A negative LOGFONT height asks for character height without internal leading. 20 points at 96
  // dpi is 26.67, so −27.
  return -MulDivRounded(points, dpi, 72);
}

AboutLayout LayOutAbout(int cw, int ch, int dpi) {
  auto s = [dpi](int v) { return ScaleLength(v, dpi); };
  const int x = s(32);
  const int y = s(24);
  const int w = cw - 2 * x;
  AboutLayout layout;
  layout.title = {x, y, w, s(34)};
  layout.subtitle = {x, y + s(42), w, s(24)};
  layout.body = {x, y + s(42) + s(42), w, s(112)};
  // Each step is scaled before adding, so the sum can differ from scaling the total: at 120 dpi
  // s(42) + s(42) is 106, but s(84) is 105.
  const int b = y + s(42) + s(42) + s(132);
  layout.site = {x, b, w, s(28)};
  layout.support = {x, b + s(34), w, s(28)};
  layout.license = {x, b + s(34) + s(34), w, s(28)};
  // Anchored to the bottom right corner, with the side margin x also used below the button.
  layout.close = {cw - s(112) - x, ch - s(32) - x, s(112), s(32)};
  return layout;
}

LicenseLayout LayOutLicense(int cw, int ch, int dpi) {
  auto s = [dpi](int v) { return ScaleLength(v, dpi); };
  const int x = s(28);
  const int y = s(20);
  const int w = cw - 2 * x;
  LicenseLayout layout;
  layout.title = {x, y, w, s(32)};
  layout.intro = {x, y + s(38), w, s(28)};
  layout.links = {x, y + s(38) + s(34), w, s(26)};
  const int t = y + s(38) + s(34) + s(34);
  const int button_top = ch - s(32) - x;
  // The field fills the space down to s(16) above the button. When nothing is left it takes a
  // fixed height, so the height does not become zero or negative.
  const int text_height =
      t < button_top - s(16) ? button_top - s(16) - t : s(240);
  layout.text = {x, t, w, text_height};
  layout.close = {cw - s(112) - x, button_top, s(112), s(32)};
  return layout;
}

}  // namespace TavioIME
