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
  HDC source = CreateCompatibleDC(dc);
  if (source == nullptr) return false;
  HGDIOBJ old = SelectObject(source, entry->bitmap);
  const bool ok = BitBlt(dc, rect.left, rect.top, width, height, source, 0, 0,
                         SRCCOPY) != FALSE;
  SelectObject(source, old);
  DeleteDC(source);
  entry->lastUse = ++clock_;
  return ok;
}

void RowBitmapCache::Store(HDC dc, const RECT& rect, std::u16string_view text,
                           int dpi, COLORREF background) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (dc == nullptr || width <= 0 || height <= 0 ||
      Find(text, dpi, background, width, height) != nullptr) {
    return;
  }
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (bitmap == nullptr) return;
  HDC copy = CreateCompatibleDC(dc);
  if (copy == nullptr) {
    DeleteObject(bitmap);
    return;
  }
  HGDIOBJ old = SelectObject(copy, bitmap);
  const bool ok = BitBlt(copy, 0, 0, width, height, dc, rect.left, rect.top,
                         SRCCOPY) != FALSE;
  SelectObject(copy, old);
  DeleteDC(copy);
  if (!ok) {
    DeleteObject(bitmap);
    return;
  }
  if (entries_.size() >= kCapacity) {
    auto oldest = std::min_element(
        entries_.begin(), entries_.end(),
        [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
    DeleteObject(oldest->bitmap);
    entries_.erase(oldest);
  }
  entries_.push_back(
      {std::u16string(text), dpi, background, width, height, bitmap, ++clock_});
}

void RowBitmapCache::Clear() {
  for (Entry& entry : entries_) DeleteObject(entry.bitmap);
  entries_.clear();
}

}  // namespace TavioIME
