/*
 * Decodes BMP data into pixel arrays and copies scaled rectangles between them through device
 * contexts. A context points at its selected bitmap without owning it, so that bitmap must outlive
 * the selection. The framework wrappers load bitmaps from the current module's resources, own
 * their memory contexts and pass selection and drawing on to them. Failures are reported by return
 * value.
 */
#include "ui/Gdi.h"

#include <algorithm>
#include <utility>

#include "ui/ModuleResources.h"

void CRect::NormalizeRect() {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
}

// ---- bitmaps

Bitmap::Bitmap(int width, int height, Pixel fill)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

namespace {
// Starts at the highest byte, so the bytes 10 20 30 (hex) become 0x302010. There is no bounds
// check, so callers must have verified the range.
std::uint32_t ReadLE(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr int kMaxSide = 16384;
}  // namespace

std::optional<Bitmap> Bitmap::FromBmpFile(std::span<const std::uint8_t> file) {
  // This size check covers every fixed header field read below, the last of which ends at byte 50.
  if (file.size() < kFileHeaderSize + kInfoHeaderSize || file[0] != 'B' || file[1] != 'M')
    return std::nullopt;
  const std::size_t pixelOffset = ReadLE(file, 10, 4);
  const std::size_t headerSize = ReadLE(file, 14, 4);
  const auto width = static_cast<std::int32_t>(ReadLE(file, 18, 4));
  const auto rawHeight = static_cast<std::int32_t>(ReadLE(file, 22, 4));
  const unsigned planes = ReadLE(file, 26, 2);
  const unsigned bits = ReadLE(file, 28, 2);
  const unsigned compression = ReadLE(file, 30, 4);
  std::size_t colours = ReadLE(file, 46, 4);
  if (headerSize < kInfoHeaderSize || planes != 1 || compression != 0) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  // The limits are checked before the height is negated, so the negation cannot overflow.
  if (width <= 0 || width > kMaxSide || rawHeight == 0 || rawHeight < -kMaxSide ||
      rawHeight > kMaxSide)
    return std::nullopt;
  // A negative height marks rows stored from the top down. Otherwise the bottom row comes first.
  const bool topDown = rawHeight < 0;
  const int height = topDown ? -rawHeight : rawHeight;

  std::vector<Pixel> palette;
  if (bits <= 8) {
    const std::size_t most = std::size_t{1} << bits;
    // A count of zero stands for the full palette, such as 16 colours at 4 bits. Larger counts are
    // cut to that.
    if (colours == 0 || colours > most) colours = most;
    const std::size_t at = kFileHeaderSize + headerSize;
    if (at + colours * 4 > file.size()) return std::nullopt;
    for (std::size_t i = 0; i < colours; ++i) palette.push_back(ReadLE(file, at + i * 4, 3));
  }

  // Rows are padded to four bytes. Five pixels at 24 bits take 15 bytes, and (120 + 31) / 32 * 4
  // gives 16.
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  // Dividing the remaining bytes by the stride avoids an overflowing product. The stride is never
  // zero because the width is at least 1.
  if (pixelOffset > file.size() ||
      (file.size() - pixelOffset) / stride < static_cast<std::size_t>(height))
    return std::nullopt;
  Bitmap bitmap(width, height);
  for (int row = 0; row < height; ++row) {
    const std::size_t line = pixelOffset + static_cast<std::size_t>(row) * stride;
    const int y = topDown ? row : height - 1 - row;
    for (int x = 0; x < width; ++x) {
      Pixel value;
      if (bits >= 24) {
        value = ReadLE(file, line + static_cast<std::size_t>(x) * (bits / 8), 3);
      } else {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        const unsigned byte = file[line + bit / 8];
        // The leftmost pixel sits in the highest bits. At 4 bits, x 2 shifts by 4 and x 3 by 0
        // within the same byte.
        const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A short palette can leave an index without a colour, and then the whole file is
        // rejected.
        if (index >= palette.size()) return std::nullopt;
        value = palette[index];
      }
      bitmap.SetPixel(x, y, value & 0x00FFFFFF);
    }
  }
  return bitmap;
}

// ---- device contexts

DeviceContext::DeviceContext(Kind kind) : kind_(kind) {
  if (kind_ == Kind::Memory) {
    // A memory context starts with a bitmap of its own, so the first Select has something to
    // return and the caller can put it back later.
    initial_ = std::make_unique<Bitmap>(1, 1);
    selected_ = initial_.get();
  }
}

HBITMAP DeviceContext::Select(HBITMAP bitmap) {
  if (bitmap == nullptr || kind_ != Kind::Memory) return nullptr;
  return std::exchange(selected_, bitmap);
}

BOOL DeviceContext::StretchBlt(int x, int y, int width, int height, const DeviceContext& source,
                               int sx, int sy, int sourceWidth, int sourceHeight, DWORD rop) {
  Bitmap* target = selected_;
  const Bitmap* from = source.selected_;
  if (rop != SRCCOPY || target == nullptr || from == nullptr) return FALSE;
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return FALSE;
  // Only the part of the destination that lies on the target bitmap is visited.
  const std::int64_t x0 = std::max<std::int64_t>(x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width, target->Width());
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height, target->Height());
  for (std::int64_t ty = y0; ty < y1; ++ty) {
    // Picks one source row without blending. Multiplying first keeps the precision: shrinking 4
    // rows to 2 reads rows 0 and 2.
    const std::int64_t fy = sy + (ty - y) * sourceHeight / height;
    for (std::int64_t tx = x0; tx < x1; ++tx) {
      const std::int64_t fx = sx + (tx - x) * sourceWidth / width;
      // Target pixels with no source pixel behind them keep their old value, and the call still
      // succeeds.
      if (fx < 0 || fy < 0 || fx >= from->Width() || fy >= from->Height()) continue;
      target->SetPixel(static_cast<int>(tx), static_cast<int>(ty),
                       from->GetPixel(static_cast<int>(fx), static_cast<int>(fy)));
    }
  }
  return TRUE;
}

HDC GetDC(HWND window) {
  // One shared screen context lives until the program ends, so ReleaseDC frees nothing and just
  // recognises this pointer.
  static DeviceContext screen(DeviceContext::Kind::Screen);
  return window == nullptr ? &screen : nullptr;
}

int ReleaseDC(HWND, HDC dc) {
  return dc != nullptr && dc == GetDC(nullptr) ? 1 : 0;
}

// ---- the framework's wrappers

BOOL CBitmap::LoadBitmap(UINT id) {
  const ResourceSet* resources = AfxGetResourceSet();
  const BinaryResource* resource = resources ? resources->FindBitmap(id) : nullptr;
  if (resource == nullptr) return FALSE;
  // Data that cannot be decoded also drops the bitmap held before, whereas a missing resource
  // leaves it in place.
  bitmap_ = Bitmap::FromBmpFile(resource->bytes);
  return bitmap_.has_value();
}

BOOL CBitmap::DeleteObject() {
  return std::exchange(bitmap_, std::nullopt).has_value();
}

BOOL CDC::CreateCompatibleDC(CDC* other) {
  // An existing context must be deleted first. The other context is only checked for being usable,
  // and nothing is copied from it.
  if (dc_ != nullptr || (other != nullptr && other->dc_ == nullptr)) return FALSE;
  owned_ = std::make_unique<DeviceContext>(DeviceContext::Kind::Memory);
  dc_ = owned_.get();
  return TRUE;
}

BOOL CDC::DeleteDC() {
  // Only a context created by this object can be deleted here.
  if (owned_ == nullptr) return FALSE;
  owned_.reset();
  dc_ = nullptr;
  return TRUE;
}

HBITMAP CDC::SelectObject(CBitmap* bitmap) {
  return bitmap ? SelectObject(bitmap->GetSafeHandle()) : nullptr;
}

HBITMAP CDC::SelectObject(HBITMAP bitmap) {
  return dc_ ? dc_->Select(bitmap) : nullptr;
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy,
                     int sourceWidth, int sourceHeight, DWORD rop) {
  if (dc_ == nullptr || source == nullptr || source->dc_ == nullptr) return FALSE;
  return dc_->StretchBlt(x, y, width, height, *source->dc_, sx, sy, sourceWidth, sourceHeight, rop);
}
