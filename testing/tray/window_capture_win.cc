/*
 * Copies windows or screen rectangles into plain pixel buffers, joins such buffers side by side
 * and writes them as PNG files. The capture functions take a size from a rectangle and give
 * CaptureInto a callback that draws; CaptureInto owns the GDI objects and copies the pixels out
 * before freeing them. A capture that cannot start comes back empty, with zero width and height,
 * and WritePng refuses such a picture.
 */
#include "testing/tray/window_capture_win.h"

#include <wincodec.h>

#include <algorithm>

namespace TavioIME {

COLORREF Capture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
  // Pixels hold red in bits 16-23 but a COLORREF holds it in bits 0-7, so the channels are
  // repacked: 0x00112233 comes out as 0x00332211.
  const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

int Capture::CountBrighterThan(int level) const {
  int count = 0;
  for (uint32_t p : pixels) {
    if (static_cast<int>((p >> 16) & 0xFF) >= level &&
        static_cast<int>((p >> 8) & 0xFF) >= level &&
        static_cast<int>(p & 0xFF) >= level) {
      ++count;
    }
  }
  return count;
}

int Capture::Count(COLORREF colour) const {
  const uint32_t wanted =
      (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  // The top byte is masked off because GDI leaves no dependable value there; comparing it could
  // miss pixels of the right colour.
  return static_cast<int>(
      std::count_if(pixels.begin(), pixels.end(),
                    [wanted](uint32_t p) { return (p & 0xFFFFFF) == wanted; }));
}

namespace {

// A 32-bpp top-down DIB of `width` × `height` filled by `draw(dc)`.
template <typename Draw>
Capture CaptureInto(int width, int height, Draw draw) {
  Capture capture;
  if (width <= 0 || height <= 0) return capture;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks for rows from top to bottom; a positive one would store the picture
  // upside down for At and WritePng.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap =
      CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dc != nullptr && bitmap != nullptr) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    draw(dc, screen);
    // GDI may batch drawing calls, so they are flushed before the bitmap memory is read directly.
    GdiFlush();
    capture.width = width;
    capture.height = height;
    const auto* source = static_cast<const uint32_t*>(bits);
    // At 32 bits a pixel the rows have no padding, so the whole bitmap is one run of width *
    // height values. The copy is needed because DeleteObject frees the memory behind bits.
    capture.pixels.assign(source, source + static_cast<size_t>(width) * height);
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(dc, old);
  }
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (dc != nullptr) DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return capture;
}

}  // namespace

Capture CaptureScreenArea(HWND window) {
  RECT bounds{};
  if (!GetWindowRect(window, &bounds)) return {};
  return CaptureScreenRect(bounds);
}

Capture CaptureScreenRect(const RECT& bounds) {
  return CaptureInto(bounds.right - bounds.left, bounds.bottom - bounds.top,
                     [&](HDC dc, HDC screen) {
                       BitBlt(dc, 0, 0, bounds.right - bounds.left,
                              bounds.bottom - bounds.top, screen, bounds.left,
                              bounds.top, SRCCOPY);
                     });
}

Capture CaptureWindow(HWND window) {
  RECT bounds{};
  if (!GetWindowRect(window, &bounds)) return {};
  // Flag 0 prints frame and client area together, which fits the size from GetWindowRect.
  return CaptureInto(bounds.right - bounds.left, bounds.bottom - bounds.top,
                     [&](HDC dc, HDC) { PrintWindow(window, dc, 0); });
}

Capture Compose(const std::vector<Capture>& parts, int gap,
                COLORREF background) {
  Capture out;
  for (const Capture& part : parts) {
    out.width += part.width;
    out.height = std::max(out.height, part.height);
  }
  // Gaps lie only between parts: widths 100 and 50 with a gap of 10 give 160, and the second part
  // starts at x0 = 110. The check keeps size() - 1 from wrapping round for an empty list.
  if (!parts.empty()) out.width += gap * static_cast<int>(parts.size() - 1);
  const uint32_t fill = (GetRValue(background) << 16) |
                        (GetGValue(background) << 8) | GetBValue(background);
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, fill);
  int x0 = 0;
  for (const Capture& part : parts) {
    for (int y = 0; y < part.height; ++y) {
      std::copy_n(&part.pixels[static_cast<size_t>(y) * part.width], part.width,
                  &out.pixels[static_cast<size_t>(y) * out.width + x0]);
    }
    x0 += part.width + gap;
  }
  return out;
}

bool WritePng(const Capture& capture, const std::wstring& path) {
  if (capture.width <= 0 || capture.height <= 0) return false;
  IWICImagingFactory* factory = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                              CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&factory)))) {
    return false;
  }
  bool ok = false;
  IWICStream* stream = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  // Opaque BGRA: the alpha byte of GDI output is not meaningful.
  std::vector<uint32_t> opaque(capture.pixels);
  for (uint32_t& p : opaque) p |= 0xFF000000u;
  // Each step needs the one before; the chain stops at the first failure, and pointers not yet set
  // stay null for the releases below.
  if (SUCCEEDED(factory->CreateStream(&stream)) &&
      SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
      SUCCEEDED(
          factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
      SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
      SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
      SUCCEEDED(frame->Initialize(nullptr)) &&
      SUCCEEDED(frame->SetSize(capture.width, capture.height))) {
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // SetPixelFormat may put another supported format into its argument; the rows are BGRA, so any
    // other answer counts as failure.
    if (SUCCEEDED(frame->SetPixelFormat(&format)) &&
        format == GUID_WICPixelFormat32bppBGRA &&
        SUCCEEDED(frame->WritePixels(capture.height, capture.width * 4,
                                     static_cast<UINT>(opaque.size() * 4),
                                     reinterpret_cast<BYTE*>(opaque.data()))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit())) {
      ok = true;
    }
  }
  if (frame != nullptr) frame->Release();
  if (encoder != nullptr) encoder->Release();
  if (stream != nullptr) stream->Release();
  factory->Release();
  return ok;
}

}  // namespace TavioIME
