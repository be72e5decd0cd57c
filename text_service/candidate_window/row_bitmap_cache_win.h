// Row bodies the colour-text renderer has drawn, kept as GDI bitmaps so that
// repainting the same text on the same background (a selection change, the
// same page shown again) copies pixels instead of drawing glyphs again:
// under Wine, Direct2D spends about a millisecond per row on glyphs alone.
//
// Owns its bitmaps; bounded to kCapacity entries, least recently used out.
#ifndef TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_ROW_BITMAP_CACHE_WIN_H_
#define TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_ROW_BITMAP_CACHE_WIN_H_

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TavioIME {

class RowBitmapCache {
 public:
  // Five rows on two backgrounds for the current and the previous page.
  static constexpr size_t kCapacity = 20;

  RowBitmapCache() = default;
  ~RowBitmapCache() { Clear(); }
  RowBitmapCache(const RowBitmapCache&) = delete;
  RowBitmapCache& operator=(const RowBitmapCache&) = delete;

  // Whether pixels of `text` at `dpi` on `background` in the size of `rect`
  // are kept.
  [[nodiscard]] bool Has(std::u16string_view text, int dpi, COLORREF background,
                         const RECT& rect) {
    return Find(text, dpi, background, rect.right - rect.left,
                rect.bottom - rect.top) != nullptr;
  }

  // Copies the cached pixels of `text` drawn at `dpi` on `background` into
  // `rect` of `dc`. False when there are none for this text, size and DPI.
  [[nodiscard]] bool Blit(HDC dc, const RECT& rect, std::u16string_view text,
                          int dpi, COLORREF background);

  // Keeps the pixels of `rect` of `dc` as the drawing of `text`.
  void Store(HDC dc, const RECT& rect, std::u16string_view text, int dpi,
             COLORREF background);

  void Clear();
  [[nodiscard]] size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::u16string text;
    int dpi = 0;
    COLORREF background = 0;
    int width = 0;
    int height = 0;
    HBITMAP bitmap = nullptr;
    // Keeps `bitmap` selected: creating a DC and selecting a bitmap into it
    // costs more than the copy itself under Wine.
    HDC dc = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    uint64_t lastUse = 0;
  };
  static void Free(Entry& entry);
  Entry* Find(std::u16string_view text, int dpi, COLORREF background, int width,
              int height);

  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_ROW_BITMAP_CACHE_WIN_H_
