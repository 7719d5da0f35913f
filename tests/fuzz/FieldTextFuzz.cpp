// Every text a user can type into an edit, through the C library's atof and every field encoding
// of the pages, and through the calendar's time conversion: defined for any text, and never
// touching a byte outside the field.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "access/NodePage.h"
#include "pages/ScheduleTime.h"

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
  // The calendar's own conversion: a count that passes the range test survives the byte and
  // shows as a time that converts back to the same count.
  const std::optional<int> count = ScheduleCountFromText(text.c_str());
  if (IsScheduleCount(count)) {
    const BYTE stored = ScheduleByte(*count);
    if (stored != *count) std::abort();
    if (ScheduleCountFromText(ScheduleTextFromByte(stored).c_str()) != count) std::abort();
  }
  return 0;
}
