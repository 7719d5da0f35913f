/*
 * Finds the page that owns a byte or switch bit by scanning the catalogue's fields in order; the
 * first match wins.
 */
#include "access/ValueCatalogue.h"

int OwnerOf(int value, int offset, BYTE bit) {
  if (value == catalogue::kScheduleValue) return owner::kCalender;
  for (const Field& f : catalogue::kFields) {
    if (f.value != value) continue;
    if (f.encoding == Encoding::Bits) {
      // A switch bit needs the exact offset and an overlap with the mask, so the default bit of 0
      // matches none.
      if (f.offset == offset && (f.mask & bit)) return f.owner;
    } else if (offset >= f.offset && offset < f.offset + Width(f.encoding)) {
      return f.owner;
    }
  }
  return owner::kNone;
}
