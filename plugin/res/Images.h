#pragma once
// The module's image resources: the bytes of plugin/res/images/kz3.bmp (bitmap 1, 31 x 31, 16
// colours) and kz3.ico (icon 1, 32 x 32 and 16 x 16, 16 colours), embedded at build time.
#include <cstdint>
#include <span>

std::span<const std::uint8_t> Bitmap1File();
std::span<const std::uint8_t> Icon1File();
