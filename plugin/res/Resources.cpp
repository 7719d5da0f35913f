/*
 * Gathers dialogs, strings and images into one set that is looked up by ID. The set is built on
 * the first call, and later calls return the same object.
 */
#include "res/Resources.h"

#include "res/Images.h"

namespace {
constexpr StringResource kStrings[] = {
    {1, "KZ3 Control"},
    {2, "KZ3 Property Page"},
    {200, "Lighting"},
    {201, "Light 1 and 2"},
    {202, "Light 3"},
    {203, "Pir"},
    {204, "Running hours"},
    {205, "Night light / Near zone"},
    {206, "Curtain / Outlet"},
    {207, "Light override"},
    {208, "Scenarios"},
    {209, "Room conf."},
    {210, "Sensor conf."},
    {211, "HVAC actual"},
    {212, "HVAC conf."},
    {213, "HVAC setpt"},
    {214, "HVAC override"},
    {215, "Warm up / Cool down"},
    {216, "Calender"},
    {217, "Set time / date"},
    {218, "Node information"},
};

// Holds addresses only, so it does not matter whether the templates, defined in other source
// files, are constructed before this table.
const DialogTemplate* const kDialogs[] = {&kDialog1, &kDialog200, &kDialog201, &kDialog202, &kDialog203, &kDialog204, &kDialog205, &kDialog206, &kDialog207, &kDialog208, &kDialog209, &kDialog210, &kDialog211, &kDialog212, &kDialog213, &kDialog214, &kDialog215, &kDialog216, &kDialog217, &kDialog218};
}  // namespace

const ResourceSet& KZ3Resources() {
  // Static like the set built from them, and declared first so that they exist before it.
  static const BinaryResource bitmaps[] = {{1, Bitmap1File()}};
  static const BinaryResource icons[] = {{1, Icon1File()}};
  static const ResourceSet resources{kDialogs, kStrings, bitmaps, icons};
  return resources;
}
