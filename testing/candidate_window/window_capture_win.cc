/*
 * Copies pixels of a window or a screen area into memory and encodes such a capture as PNG through
 * WIC. Both capture functions share CaptureInto, which prints the window when given a handle and
 * otherwise copies from the source device context. A failed capture returns false and leaves the
 * caller's WindowCapture as it was.
 */
#include "testing/candidate_window/window_capture_win.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <cstring>

namespace TavioIME {
namespace {

using Microsoft::WRL::ComPtr;

// Copies `width` × `height` pixels from `source` at (x, y) through a
// top-down 32-bpp DIB, either by BitBlt or by asking `hwnd` to print itself.
bool CaptureInto(HDC source, HWND hwnd, int x, int y, int width, int height,
                 WindowCapture* capture) {
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, matching the row order of WindowCapture. At 32
  // bits per pixel the rows have no padding, so a single memcpy can take them all.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib =
      CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib == nullptr) return false;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  bool ok = hwnd != nullptr ? PrintWindow(hwnd, dc, PW_CLIENTONLY) != FALSE
                            : BitBlt(dc, 0, 0, width, height, source, x, y,
                                     SRCCOPY) != FALSE;
  // GDI may batch drawing calls; the flush completes them before the bitmap memory is read
  // directly.
  GdiFlush();
  if (ok) {
    capture->width = width;
    capture->height = height;
    capture->pixels.resize(static_cast<size_t>(width) * height);
    std::memcpy(capture->pixels.data(), bits, capture->pixels.size() * 4);
    // The top byte carries no colour in this format, so it is cleared to keep pixel comparisons
    // exact.
    for (uint32_t& p : capture->pixels) p &= 0x00FFFFFF;
  }
  // The bitmap must be deselected before it can be deleted, and its pixels are already copied
  // since `bits` goes away with it.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  return ok;
}

}  // namespace

bool CaptureWindow(HWND hwnd, WindowCapture* capture) {
  RECT client;
  if (hwnd == nullptr || !GetClientRect(hwnd, &client)) return false;
  // A client rectangle starts at (0, 0), so right and bottom are its width and height.
  return CaptureInto(nullptr, hwnd, 0, 0, client.right, client.bottom, capture);
}

bool CaptureScreen(const RECT& rect, WindowCapture* capture) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return false;
  const bool ok =
      CaptureInto(screen, nullptr, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, capture);
  ReleaseDC(nullptr, screen);
  return ok;
}

bool WritePng(const WindowCapture& capture, const std::wstring& path) {
  ComPtr<IWICImagingFactory> factory;
  // The steps in this function build on each other: the stream needs its file before the encoder
  // can use it, and the encoder must be initialised before it creates a frame.
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr,
                              CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(factory.GetAddressOf())))) {
    return false;
  }
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(factory->CreateStream(stream.GetAddressOf())) ||
      FAILED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr,
                                    encoder.GetAddressOf())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.GetAddressOf(), nullptr)) ||
      FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(capture.width, capture.height))) {
    return false;
  }
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
  if (FAILED(frame->SetPixelFormat(&format))) return false;
  // WritePixels takes a non-const buffer, hence the copy of the const capture.
  std::vector<uint32_t> pixels = capture.pixels;
  // SetPixelFormat may succeed yet replace `format` with another one the encoder supports; these
  // pixels would then be misread.
  if (format != GUID_WICPixelFormat32bppBGR) return false;
  // A row takes width * 4 bytes, so 100 pixels give a stride of 400. The frame has to be committed
  // before the encoder.
  return SUCCEEDED(
             frame->WritePixels(capture.height, capture.width * 4,
                                static_cast<UINT>(pixels.size() * 4),
                                reinterpret_cast<BYTE*>(pixels.data()))) &&
         SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
}

}  // namespace TavioIME
