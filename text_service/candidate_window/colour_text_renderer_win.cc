/*
 * Paints text through a Direct2D render target bound to a GDI DC, with DirectWrite picking the
 * font. A caller opens a frame with BeginFrame, adds fills and texts, and closes it with EndFrame;
 * Draw runs that whole sequence for a single text. For a text, FamilyFor settles on one font
 * family, FormatFor turns family and size into a text format, and a layout made from it is drawn
 * with the shared brush. Factories, target, brush, fonts and choices are kept between calls. A
 * failed bind or frame drops just the target and brush, while Release returns everything but the
 * fallback list to its initial state.
 */
#include "text_service/candidate_window/colour_text_renderer_win.h"

#include <dwrite_2.h>

#include <utility>

#include "text_service/candidate_window/candidate_layout.h"

namespace TavioIME {
namespace {

using Microsoft::WRL::ComPtr;

// On reaching this size familyByText_ is emptied as a whole, not trimmed entry by entry, so the
// next texts pay for their font search again.
constexpr size_t kMaxCachedTexts = 512;

// Code points that need no glyph of their own: a family lacking them can
// still draw the text (joiners, variation selectors, spaces, controls).
bool IsIgnorable(UINT32 cp) {
  return cp < 0x20 || cp == 0x20 || cp == 0x3000 || cp == 0x200D ||
         cp == 0x200C || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         (cp >= 0xE0100 && cp <= 0xE01EF) || cp == 0xFFFD;
}

// Decodes UTF-16 and keeps just the code points a font must have a glyph for. The result is empty
// for an empty text or one of spaces and joiners alone; HasAll then accepts whichever font it is
// asked about first.
std::vector<UINT32> CodePoints(std::u16string_view text) {
  std::vector<UINT32> points;
  for (size_t i = 0; i < text.size(); ++i) {
    UINT32 cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Example: D83D DE00 gives 0x3D << 10 = 0xF400, plus 0x200 from the low half, plus 0x10000,
      // which is U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate: drawn as whatever the font has
    }
    // 0xFFFD counts as ignorable, so a lone surrogate never rules a family out.
    if (!IsIgnorable(cp)) points.push_back(cp);
  }
  return points;
}

// Scales each 0 to 255 channel to the 0 to 1 range Direct2D takes, so 255 becomes 1.0; a COLORREF
// carries no alpha, hence the fixed opaque 1.0.
D2D1_COLOR_F ToColour(COLORREF c) {
  return D2D1::ColorF(GetRValue(c) / 255.0f, GetGValue(c) / 255.0f,
                      GetBValue(c) / 255.0f, 1.0f);
}

// Asks for the same normal weight, stretch and style as FormatFor, so the face whose glyphs are
// checked is the one that will be drawn. DirectWrite returns the closest match when the family has
// no exact one.
bool FontOf(IDWriteFontFamily* family, ComPtr<IDWriteFont>* font) {
  return SUCCEEDED(family->GetFirstMatchingFont(
      DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
      DWRITE_FONT_STYLE_NORMAL, font->GetAddressOf()));
}

// A failed query counts as a missing glyph, and an empty list gives true.
bool HasAll(IDWriteFont* font, const std::vector<UINT32>& codePoints) {
  for (UINT32 cp : codePoints) {
    BOOL exists = FALSE;
    if (FAILED(font->HasCharacter(cp, &exists)) || !exists) return false;
  }
  return true;
}

// Where DirectWrite is too old to offer IDWriteFont2 the query fails and the font counts as not
// coloured.
bool IsColour(IDWriteFont* font) {
  ComPtr<IDWriteFont2> font2;
  return SUCCEEDED(font->QueryInterface(
             __uuidof(IDWriteFont2),
             reinterpret_cast<void**>(font2.GetAddressOf()))) &&
         font2->IsColorFont();
}

// Returns a name that can be given back to CreateTextFormat, or an empty string on failure, which
// FamilyFor skips.
std::wstring FamilyName(IDWriteFontFamily* family) {
  ComPtr<IDWriteLocalizedStrings> names;
  if (FAILED(family->GetFamilyNames(names.GetAddressOf()))) return {};
  UINT32 index = 0;
  BOOL exists = FALSE;
  // A missing locale is reported through exists with a successful result and an unusable index, so
  // the index must go back to the first name.
  if (FAILED(names->FindLocaleName(L"en-us", &index, &exists)) || !exists) {
    index = 0;
  }
  UINT32 length = 0;
  if (FAILED(names->GetStringLength(index, &length))) return {};
  // GetStringLength leaves out the terminator but GetString writes it; the extra character is cut
  // off again below so that it does not become part of the name.
  std::wstring name(length + 1, L'\0');
  if (FAILED(names->GetString(index, name.data(), length + 1))) return {};
  name.resize(length);
  return name;
}

}  // namespace

void ColourTextRenderer::SetFallbackFamilies(
    std::vector<std::wstring> families) {
  fallbackFamilies_ = std::move(families);
  // Earlier choices depended on the old list. fontByFamily_ can stay, as it depends on the family
  // name and the font collection alone.
  familyByText_.clear();
}

bool ColourTextRenderer::EnsureFactories() {
  if (d2dFactory_ && dwriteFactory_ && fonts_) return true;
  // A machine without Direct2D stays without it: do not retry every row.
  if (factoriesFailed_) return false;
  if (!d2dFactory_ &&
      FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED,
                               d2dFactory_.GetAddressOf()))) {
    factoriesFailed_ = true;
    return false;
  }
  if (!dwriteFactory_ &&
      FAILED(DWriteCreateFactory(
          DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
          reinterpret_cast<IUnknown**>(dwriteFactory_.GetAddressOf())))) {
    factoriesFailed_ = true;
    return false;
  }
  // The collection is kept until Release, so the fonts and choices cached from it stay consistent
  // with each other.
  if (FAILED(dwriteFactory_->GetSystemFontCollection(fonts_.GetAddressOf(),
                                                     FALSE))) {
    factoriesFailed_ = true;
    return false;
  }
  return true;
}

// Needs d2dFactory_, so EnsureFactories must have succeeded first.
bool ColourTextRenderer::EnsureRenderTarget() {
  if (target_) return true;
  // A DC render target accepts this BGRA format with ignored or premultiplied alpha. At 96 DPI one
  // Direct2D unit is one pixel, so pixel rectangles pass through unscaled and the screen's DPI
  // enters through the font size instead.
  const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
      D2D1_RENDER_TARGET_TYPE_SOFTWARE,
      D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_IGNORE),
      96.0f, 96.0f, D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT);
  if (FAILED(d2dFactory_->CreateDCRenderTarget(&properties,
                                               target_.GetAddressOf()))) {
    target_.Reset();
    return false;
  }
  target_->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
  return true;
}

// Writes hasAll and colour just when it returns true. The font lookup is cached per family, while
// glyph coverage is checked afresh for each list of code points.
bool ColourTextRenderer::Inspect(const std::wstring& family,
                                 const std::vector<UINT32>& codePoints,
                                 bool* hasAll, bool* colour) {
  if (family.empty()) return false;
  auto it = fontByFamily_.find(family);
  if (it == fontByFamily_.end()) {
    // Unchecked, DirectWrite silently draws nothing for a family that is
    // not installed (Wine returns S_OK from EndDraw then): the row is blank.
    ComPtr<IDWriteFont> font;
    UINT32 index = 0;
    BOOL exists = FALSE;
    ComPtr<IDWriteFontFamily> fontFamily;
    // The order matters: index means something only once exists is true, and fontFamily is null
    // until GetFontFamily succeeds.
    if (FAILED(fonts_->FindFamilyName(family.c_str(), &index, &exists)) ||
        !exists ||
        FAILED(fonts_->GetFontFamily(index, fontFamily.GetAddressOf())) ||
        !FontOf(fontFamily.Get(), &font)) {
      font.Reset();
    }
    // A null font is stored too, so a family that is not installed is looked up once.
    it = fontByFamily_.emplace(family, font).first;
  }
  if (!it->second) return false;
  *hasAll = HasAll(it->second.Get(), codePoints);
  *colour = IsColour(it->second.Get());
  return true;
}

// Tries kColourFontFamily, then the fallback families, then the whole system collection. The first
// preferred family with every glyph wins, coloured or not.
std::wstring ColourTextRenderer::FamilyFor(std::u16string_view text) {
  if (!EnsureFactories()) return {};
  const std::u16string key(text);
  if (auto it = familyByText_.find(key); it != familyByText_.end()) {
    return it->second;
  }
  const std::vector<UINT32> codePoints = CodePoints(text);
  std::vector<std::wstring> preferred;
  preferred.emplace_back(kColourFontFamily);
  preferred.insert(preferred.end(), fallbackFamilies_.begin(),
                   fallbackFamilies_.end());

  std::wstring chosen;
  std::wstring firstInstalled;
  for (const std::wstring& family : preferred) {
    bool hasAll = false;
    bool colour = false;
    if (!Inspect(family, codePoints, &hasAll, &colour)) continue;
    // Remembered in case no family at all covers the text; it stays empty when none of the
    // preferred families is installed.
    if (firstInstalled.empty()) firstInstalled = family;
    if (hasAll) {
      chosen = family;
      break;
    }
  }
  if (chosen.empty()) {
    // None of the preferred families has every glyph: take any installed
    // family that has, a colour one first (a bitmap-only emoji font that
    // cannot draw in colour would otherwise win by its name's order).
    std::wstring firstComplete;
    // Walks all installed families until a complete colour one turns up, which is slow, so the
    // outcome is cached below.
    const UINT32 count = fonts_->GetFontFamilyCount();
    for (UINT32 i = 0; i < count && chosen.empty(); ++i) {
      ComPtr<IDWriteFontFamily> fontFamily;
      ComPtr<IDWriteFont> font;
      if (FAILED(fonts_->GetFontFamily(i, fontFamily.GetAddressOf())) ||
          !FontOf(fontFamily.Get(), &font) || !HasAll(font.Get(), codePoints)) {
        continue;
      }
      std::wstring name = FamilyName(fontFamily.Get());
      if (name.empty()) continue;
      if (IsColour(font.Get())) {
        chosen = name;
      } else if (firstComplete.empty()) {
        firstComplete = name;
      }
    }
    if (chosen.empty()) chosen = firstComplete;
    // Nothing has every glyph: the first installed preferred family draws
    // what it has and DirectWrite's own fallback the rest.
    if (chosen.empty()) chosen = firstInstalled;
  }
  // Clearing comes before the insert so that the new choice survives it. An empty choice is cached
  // as well, which spares a repeat of the full scan.
  if (familyByText_.size() >= kMaxCachedTexts) familyByText_.clear();
  familyByText_.emplace(key, chosen);
  return chosen;
}

// The returned pointer is owned by formats_ and may dangle after a later call that clears the map,
// so use it at once and do not store it. Null means the format could not be created.
IDWriteTextFormat* ColourTextRenderer::FormatFor(const std::wstring& family,
                                                 float size) {
  const auto key = std::make_pair(family, size);
  if (auto it = formats_.find(key); it != formats_.end()) {
    return it->second.Get();
  }
  ComPtr<IDWriteTextFormat> format;
  if (FAILED(dwriteFactory_->CreateTextFormat(
          family.c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL,
          DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size, L"ja-JP",
          format.GetAddressOf()))) {
    return nullptr;
  }
  // Without this a long text would break into further lines rather than be trimmed at the
  // rectangle's width.
  format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
  ComPtr<IDWriteInlineObject> ellipsis;
  // Trimming is optional: if the sign cannot be made, overlong text is simply cut by the clip
  // option in DrawFrameText.
  if (SUCCEEDED(dwriteFactory_->CreateEllipsisTrimmingSign(
          format.Get(), ellipsis.GetAddressOf()))) {
    const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER, 0, 0};
    format->SetTrimming(&trimming, ellipsis.Get());
  }
  // A few families and sizes at most (DPI changes are rare).
  if (formats_.size() >= 16) formats_.clear();
  return formats_.emplace(key, format).first->second.Get();
}

// The brush was created by the target and cannot be used with another, so both go together.
// Forgetting the DC makes the next BeginFrame bind the new target.
void ColourTextRenderer::ResetTarget() {
  brush_.Reset();
  target_.Reset();
  boundDc_ = nullptr;
  boundRect_ = {};
}

// Recolours one brush for all drawing in place of making one per colour. Creating it needs
// target_, which callers ensure by checking inFrame_ first.
bool ColourTextRenderer::SetBrushColour(COLORREF colour) {
  if (brush_) {
    brush_->SetColor(ToColour(colour));
    return true;
  }
  return SUCCEEDED(
      target_->CreateSolidColorBrush(ToColour(colour), brush_.GetAddressOf()));
}

bool ColourTextRenderer::BeginFrame(HDC hdc, const RECT& frame,
                                    COLORREF background) {
  // A second BeginFrame is refused without disturbing the frame already open.
  if (inFrame_ || hdc == nullptr || frame.right <= frame.left ||
      frame.bottom <= frame.top) {
    return false;
  }
  if (!EnsureFactories() || !EnsureRenderTarget()) return false;
  // A bind is needed only for another DC or rectangle; under Wine each one
  // makes a new surface, which costs milliseconds.
  const bool bound = boundDc_ == hdc && EqualRect(&boundRect_, &frame);
  if (!bound) {
    if (FAILED(target_->BindDC(hdc, &frame))) {
      ResetTarget();
      return false;
    }
    boundDc_ = hdc;
    boundRect_ = frame;
  }
  // The bound target has its own origin at the frame's top left corner, so the drawing methods
  // subtract this point from DC coordinates.
  frameOrigin_ = {frame.left, frame.top};
  target_->BeginDraw();
  target_->Clear(ToColour(background));
  // Set last, so that a failure above leaves no frame to close.
  inFrame_ = true;
  return true;
}

// Does nothing outside a frame. With a frame starting at x = 10, a rectangle at x = 30 is filled
// at 20 in the target.
void ColourTextRenderer::FillFrameRect(const RECT& rect, COLORREF colour) {
  if (!inFrame_ || !SetBrushColour(colour)) return;
  target_->FillRectangle(
      D2D1::RectF(static_cast<float>(rect.left - frameOrigin_.x),
                  static_cast<float>(rect.top - frameOrigin_.y),
                  static_cast<float>(rect.right - frameOrigin_.x),
                  static_cast<float>(rect.bottom - frameOrigin_.y)),
      brush_.Get());
}

// True means the text was handed to the target; errors in the drawing itself surface in EndFrame.
bool ColourTextRenderer::DrawFrameText(const RECT& rect,
                                       std::u16string_view text, int dpi,
                                       COLORREF textColour) {
  if (!inFrame_ || rect.right <= rect.left || rect.bottom <= rect.top) {
    return false;
  }
  const std::wstring family = FamilyFor(text);
  if (family.empty()) return false;
  IDWriteTextFormat* format =
      FormatFor(family, CandidateLayout(dpi).colourFontSize());
  if (format == nullptr) return false;
  ComPtr<IDWriteTextLayout> layout;
  // The layout box has the rectangle's size, which is what centring and trimming work against. The
  // length is passed explicitly, so the view needs no terminator, and the cast holds because
  // wchar_t has 16 bits on Windows.
  if (FAILED(dwriteFactory_->CreateTextLayout(
          reinterpret_cast<const wchar_t*>(text.data()),
          static_cast<UINT32>(text.size()), format,
          static_cast<float>(rect.right - rect.left),
          static_cast<float>(rect.bottom - rect.top), layout.GetAddressOf()))) {
    return false;
  }
  if (!SetBrushColour(textColour)) return false;
  target_->DrawTextLayout(
      D2D1::Point2F(static_cast<float>(rect.left - frameOrigin_.x),
                    static_cast<float>(rect.top - frameOrigin_.y)),
      layout.Get(), brush_.Get(),
      static_cast<D2D1_DRAW_TEXT_OPTIONS>(
          D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT |
          D2D1_DRAW_TEXT_OPTIONS_CLIP));
  return true;
}

bool ColourTextRenderer::EndFrame() {
  if (!inFrame_) return false;
  // Cleared before the result is known, so a failed frame does not block the next BeginFrame.
  inFrame_ = false;
  // Direct2D drawing calls return nothing; the first error among them is reported here.
  if (FAILED(target_->EndDraw())) {
    // A lost device or a failed draw: start over with a new target next time.
    ResetTarget();
    return false;
  }
  return true;
}

bool ColourTextRenderer::Draw(HDC hdc, const RECT& rect,
                              std::u16string_view text, int dpi,
                              COLORREF textColour, COLORREF background) {
  if (hdc == nullptr || rect.right <= rect.left || rect.bottom <= rect.top) {
    return false;
  }
  // Checked before binding: a text no installed family can draw leaves the
  // DC untouched for the caller's fallback.
  if (!EnsureFactories() || FamilyFor(text).empty()) return false;
  // A one-off DC: its handle may be a reused one, so always bind it.
  Unbind();
  if (!BeginFrame(hdc, rect, background)) return false;
  const bool drawn = DrawFrameText(rect, text, dpi, textColour);
  // EndFrame comes first so that the frame is closed even when the text was not drawn.
  return EndFrame() && drawn;
}

void ColourTextRenderer::Release() {
  // Completes the BeginDraw of an open frame before its target goes away; the result no longer
  // matters.
  if (inFrame_) {
    target_->EndDraw();
    inFrame_ = false;
  }
  // These caches were filled from fonts_ and dwriteFactory_, so they are dropped along with them.
  familyByText_.clear();
  fontByFamily_.clear();
  formats_.clear();
  ResetTarget();
  fonts_.Reset();
  dwriteFactory_.Reset();
  d2dFactory_.Reset();
  // Lets the next use try to create the factories again after an earlier failure.
  factoriesFailed_ = false;
}

}  // namespace TavioIME
