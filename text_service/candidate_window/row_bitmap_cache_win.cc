/*
 * Keeps copies of drawn rectangles, each in its own memory DC, and copies them back on request.
 * Store fills an entry from a DC and Blit replays it; both find entries by text, DPI, background
 * and size, and stamp them from one rising clock that decides which is evicted.
 */
#include "text_service/candidate_window/row_bitmap_cache_win.h"

#include <algorithm>

namespace TavioIME {

RowBitmapCache::Entry* RowBitmapCache::Find(std::u16string_view text, int dpi,
                                            COLORREF background, int width,
                                            int height) {
  for (Entry& entry : entries_) {
    if (entry.dpi == dpi && entry.background == background &&
        entry.width == width && entry.height == height && entry.text == text) {
      return &entry;
    }
  }
  return nullptr;
}

bool RowBitmapCache::Blit(HDC dc, const RECT& rect, std::u16string_view text,
                          int dpi, COLORREF background) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  Entry* entry = Find(text, dpi, background, width, height);
  if (entry == nullptr || dc == nullptr) return false;
  entry->lastUse = ++clock_;
  return BitBlt(dc, rect.left, rect.top, width, height, entry->dc, 0, 0,
                SRCCOPY) != FALSE;
}

void RowBitmapCache::Store(HDC dc, const RECT& rect, std::u16string_view text,
                           int dpi, COLORREF background) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (dc == nullptr || width <= 0 || height <= 0 ||
      Find(text, dpi, background, width, height) != nullptr) {
    return;
  }
  Entry entry{std::u16string(text), dpi, background, width, height};
  // Made from dc, not from the memory DC, whose initial bitmap is monochrome and would yield a
  // monochrome copy.
  entry.bitmap = CreateCompatibleBitmap(dc, width, height);
  if (entry.bitmap == nullptr) return;
  entry.dc = CreateCompatibleDC(dc);
  if (entry.dc == nullptr) {
    DeleteObject(entry.bitmap);
    return;
  }
  // The previous bitmap is kept because Free has to select it back.
  entry.oldBitmap = SelectObject(entry.dc, entry.bitmap);
  if (BitBlt(entry.dc, 0, 0, width, height, dc, rect.left, rect.top, SRCCOPY) ==
      FALSE) {
    Free(entry);
    return;
  }
  // Room is made only after the copy succeeded, so a failed Store costs no kept row.
  if (entries_.size() >= kCapacity) {
    auto oldest = std::min_element(
        entries_.begin(), entries_.end(),
        [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
    // Entry has no destructor that releases handles, so this must precede the erase.
    Free(*oldest);
    entries_.erase(oldest);
  }
  entry.lastUse = ++clock_;
  entries_.push_back(std::move(entry));
}

void RowBitmapCache::Free(Entry& entry) {
  if (entry.dc != nullptr) {
    // GDI does not delete a bitmap that is still selected into a DC, so it is swapped out first.
    SelectObject(entry.dc, entry.oldBitmap);
    DeleteDC(entry.dc);
  }
  if (entry.bitmap != nullptr) DeleteObject(entry.bitmap);
  entry.dc = nullptr;
  entry.bitmap = nullptr;
}

void RowBitmapCache::Clear() {
  for (Entry& entry : entries_) Free(entry);
  entries_.clear();
}

}  // namespace TavioIME
