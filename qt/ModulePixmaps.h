#pragma once
// The module's images as Qt pixmaps.
#include <QPixmap>

namespace kz3qt {

// Icon id of the module whose code is running, in the image nearest to size; null when the
// module has no such icon or its bytes do not decode.
QPixmap ModuleIcon(int id, int size = 32);

}  // namespace kz3qt
