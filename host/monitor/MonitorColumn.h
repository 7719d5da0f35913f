// A field as the monitor keeps it: its name ("PAGE: LABEL") and its unit as the page shows it.
#pragma once

#include <string>

namespace kz3 {

struct MonitorColumn {
  std::string name, unit;
  bool operator==(const MonitorColumn&) const = default;
};

}  // namespace kz3
