#pragma once
// Rectangles, bitmaps and device contexts, as far as the control's drawing needs them. Pixels are
// 32-bit 0x00RRGGBB values. Windows themselves are drawn by the backends, not through this.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "com/Types.h"
#include "ui/Window.h"

struct RECT {
  LONG left, top, right, bottom;
};
using LPCRECT = const RECT*;

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  // Swaps the sides as needed so that left <= right and top <= bottom.
  void NormalizeRect();
};

using Pixel = std::uint32_t;

class Bitmap {
 public:
  Bitmap(int width, int height, Pixel fill = 0);
  int Width() const { return width_; }
  int Height() const { return height_; }
  Pixel GetPixel(int x, int y) const { return pixels_[Index(x, y)]; }
  void SetPixel(int x, int y, Pixel value) { pixels_[Index(x, y)] = value; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Decodes a bitmap file: uncompressed, 1, 4, 8, 24 or 32 bits a pixel. nullopt when the bytes
  // are not such a file or do not hold all its pixels.
  static std::optional<Bitmap> FromBmpFile(std::span<const std::uint8_t> file);

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(x);
  }
  int width_, height_;
  std::vector<Pixel> pixels_;
};
using HBITMAP = Bitmap*;

constexpr DWORD SRCCOPY = 0x00CC0020;

// A surface to draw on. A memory context draws into the bitmap selected into it (at first a 1 x 1
// bitmap of its own); the screen context stands for the display and serves to create compatible
// memory contexts.
class DeviceContext {
 public:
  enum class Kind { Screen, Memory };
  explicit DeviceContext(Kind kind);
  Kind GetKind() const { return kind_; }

  HBITMAP Selected() const { return selected_; }
  // Selects bitmap (nullptr is refused) and returns the one it replaces.
  HBITMAP Select(HBITMAP bitmap);

  // Copies the source rectangle of source's bitmap onto the destination rectangle, each pixel
  // taken unchanged from the source pixel it falls on. Pixels outside either bitmap are skipped.
  BOOL StretchBlt(int x, int y, int width, int height, const DeviceContext& source, int sx, int sy,
                  int sourceWidth, int sourceHeight, DWORD rop);

 private:
  Kind kind_;
  std::unique_ptr<Bitmap> initial_;
  HBITMAP selected_ = nullptr;
};
using HDC = DeviceContext*;

// A device context of the whole screen (window nullptr); there is no drawing into windows.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// The framework's wrappers.
class CBitmap {
 public:
  // Loads a bitmap resource of the current module.
  BOOL LoadBitmap(UINT id);
  BOOL DeleteObject();
  HBITMAP GetSafeHandle() { return bitmap_ ? &*bitmap_ : nullptr; }

 private:
  std::optional<Bitmap> bitmap_;
};

class CDC {
 public:
  CDC() = default;
  // Draws on a context someone else owns.
  explicit CDC(HDC dc) : dc_(dc) {}
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC GetSafeHdc() const { return dc_; }
  // A memory context compatible with other (the screen when nullptr), owned by this object.
  BOOL CreateCompatibleDC(CDC* other);
  BOOL DeleteDC();
  HBITMAP SelectObject(CBitmap* bitmap);
  HBITMAP SelectObject(HBITMAP bitmap);
  BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, int sourceWidth,
                  int sourceHeight, DWORD rop);

 private:
  HDC dc_ = nullptr;
  std::unique_ptr<DeviceContext> owned_;
};
