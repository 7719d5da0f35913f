// Every text a user can type into an edit, through the C library's atof and every field encoding
// of the pages: defined for any text, and never touching a byte outside the field.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/NodePage.h"

namespace {
struct Fields : CNodePage {
  using CNodePage::Encode;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double x = std::atof(text.c_str());
  for (const Field& field : catalogue::kFields) {
    NodeBuffer before;
    before.fill(0x5A);
    NodeBuffer after = before;
    Fields::Encode(field, x, after);
    for (std::size_t i = 0; i < after.size(); ++i) {
      const int offset = static_cast<int>(i);
      const bool own = offset >= field.offset && offset < field.offset + Width(field.encoding);
      const BYTE kept = own ? (field.encoding == Encoding::Bits ? BYTE(~field.mask) : BYTE{0}) : BYTE{0xFF};
      if ((after[i] & kept) != (before[i] & kept)) std::abort();
    }
  }
  return 0;
}
