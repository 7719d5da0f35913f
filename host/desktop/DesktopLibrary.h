// The Qt desktop front end (library kz3qt), loaded the first time a window or a picture is asked
// for: the runs that need neither, most of all a batch's one run per node, start without Qt.
#pragma once

#include <string>

#include "host/desktop/DesktopEntries.h"

namespace kz3 {

// The desktop's entry points, or nullptr with why saying what is missing (a build without the
// front end, a library that does not load).
const kz3qt::DesktopEntries* LoadDesktop(std::string& why);

// The entry points while a window shows (the library is loaded by then).
const kz3qt::DesktopEntries& LoadedDesktop();

}  // namespace kz3
