// Draws one line of candidate text with Direct2D and DirectWrite so that
// colour fonts (emoji) show in colour. Used by the candidate window for each
// row body; when Draw fails the window draws the row with GDI instead.
//
// Owns a Direct2D factory, a DirectWrite factory and one DC render target,
// created on first use and reused; not thread-safe (the TSF thread only).
#ifndef TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_COLOUR_TEXT_RENDERER_WIN_H_
#define TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_COLOUR_TEXT_RENDERER_WIN_H_

#include <d2d1.h>
#include <dwrite.h>
#include <windows.h>
#include <wrl/client.h>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace TavioIME {

// The family the renderer asks for first.
inline constexpr wchar_t kColourFontFamily[] = L"Segoe UI Emoji";

class ColourTextRenderer {
 public:
  ColourTextRenderer() = default;
  ColourTextRenderer(const ColourTextRenderer&) = delete;
  ColourTextRenderer& operator=(const ColourTextRenderer&) = delete;

  // Families tried after kColourFontFamily, in order (for example the face
  // the window's GDI font resolved to). Clears the cached choices.
  void SetFallbackFamilies(std::vector<std::wstring> families);

  // Draws `text` (UTF-16) into `rect` of `hdc` (device pixels), single line,
  // vertically centred, trimmed with an ellipsis, on `background`, with an
  // em size of 20 DIPs at 96 DPI scaled to `dpi`. False when nothing could
  // be drawn: no DC, an empty rectangle, no factory, no installed family, or
  // a failed draw (the render target is then released and made again on the
  // next call).
  [[nodiscard]] bool Draw(HDC hdc, const RECT& rect, std::u16string_view text,
                          int dpi, COLORREF textColour, COLORREF background);

  // The same drawing for several rectangles of one DC with a single bind and
  // a single copy back (each Draw pays both, which dominates under Wine's
  // Direct2D). BeginFrame binds `frame` of `hdc` and clears it with
  // `background`; nothing reaches the DC until EndFrame succeeds. Rectangles
  // below are in the DC's coordinates and must lie inside `frame`.
  [[nodiscard]] bool BeginFrame(HDC hdc, const RECT& frame,
                                COLORREF background);
  void FillFrameRect(const RECT& rect, COLORREF colour);
  // False (and nothing drawn) when no installed family or no layout.
  [[nodiscard]] bool DrawFrameText(const RECT& rect, std::u16string_view text,
                                   int dpi, COLORREF textColour);
  // False when the frame could not be drawn; the DC is then unchanged.
  [[nodiscard]] bool EndFrame();

  // The family Draw uses for `text` (empty when none is installed).
  [[nodiscard]] std::wstring FamilyFor(std::u16string_view text);

  // Forgets the DC the render target is bound to; call before deleting a DC
  // that was passed to Draw or BeginFrame.
  void Unbind() {
    boundDc_ = nullptr;
    boundRect_ = {};
  }

  // Releases every Direct2D and DirectWrite object.
  void Release();

 private:
  bool EnsureFactories();
  bool EnsureRenderTarget();
  bool SetBrushColour(COLORREF colour);
  void ResetTarget();
  IDWriteTextFormat* FormatFor(const std::wstring& family, float size);
  // Whether `family` is installed; when it is, `hasAll` says whether it maps
  // every code point of `codePoints` and `colour` whether it is a colour font.
  bool Inspect(const std::wstring& family,
               const std::vector<UINT32>& codePoints, bool* hasAll,
               bool* colour);

  Microsoft::WRL::ComPtr<ID2D1Factory> d2dFactory_;
  Microsoft::WRL::ComPtr<IDWriteFactory> dwriteFactory_;
  Microsoft::WRL::ComPtr<IDWriteFontCollection> fonts_;
  Microsoft::WRL::ComPtr<ID2D1DCRenderTarget> target_;
  Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> brush_;
  std::map<std::pair<std::wstring, float>,
           Microsoft::WRL::ComPtr<IDWriteTextFormat>>
      formats_;
  std::vector<std::wstring> fallbackFamilies_;
  // Installed fonts of the families asked for so far (null: not installed).
  std::map<std::wstring, Microsoft::WRL::ComPtr<IDWriteFont>> fontByFamily_;
  // Family chosen per text; bounded, cleared when it grows large.
  std::unordered_map<std::u16string, std::wstring> familyByText_;
  bool factoriesFailed_ = false;
  bool inFrame_ = false;
  // What target_ is bound to (not owned).
  HDC boundDc_ = nullptr;
  RECT boundRect_{};
  POINT frameOrigin_{};
};

}  // namespace TavioIME

#endif  // TAVIOIME_TEXT_SERVICE_CANDIDATE_WINDOW_COLOUR_TEXT_RENDERER_WIN_H_
