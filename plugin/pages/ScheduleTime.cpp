#include "pages/ScheduleTime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

std::optional<int> ScheduleCountFromText(const char* text) {
  const double x = std::atof(text ? text : "");
  // Whole hours are kept as a double rather than an int: equal for every number an int holds,
  // and still defined for the ones it does not.
  const double h = std::trunc(x);
  // Minutes / 100, plus one minute so a time typed on a quarter does not come out just below it,
  // turned into hours. The constants and the order of the steps fix every count exactly.
  const double y = ((x - h) + 0.01) * 10.0 * 0.16666666666666666 + h;
  const double count = std::trunc(y * 400.0 * 0.01);
  if (!(count >= std::numeric_limits<int>::min() && count <= std::numeric_limits<int>::max()))
    return std::nullopt;  // nan and everything beyond an int
  return static_cast<int>(count);
}

std::string ScheduleTextFromByte(BYTE b) {
  const double t = b * 100.0 * 0.0025;  // hours as a real number
  const double h = std::trunc(t);
  const double shown = (t - h) * 6.0 * 0.1 + h;  // the quarter as minutes after the point
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", shown);
  return text;
}
