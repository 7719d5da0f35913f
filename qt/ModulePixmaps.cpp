/*
 * Finds an icon's bytes by id, decodes its images in turn and returns one as a pixmap, unscaled.
 */
#include "qt/ModulePixmaps.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cstdlib>

#include "ui/ModuleResources.h"

namespace kz3qt {

QPixmap ModuleIcon(int id, int size) {
  const ResourceSet* resources = AfxGetResourceSet();
  const BinaryResource* icon = resources ? resources->FindIcon(static_cast<unsigned>(id)) : nullptr;
  if (icon == nullptr || icon->bytes.empty()) return {};
  QByteArray bytes(reinterpret_cast<const char*>(icon->bytes.data()),
                   static_cast<qsizetype>(icon->bytes.size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);  // an icon file holds several images; take the nearest size
  QImage best;
  do {
    QImage image = reader.read();
    // A failed read ends the search but keeps the best image so far.
    if (image.isNull()) break;
    // Strictly nearer wins, so a tie keeps the earlier image: for size 32, 16 then 48 leaves 16.
    if (best.isNull() || std::abs(image.width() - size) < std::abs(best.width() - size))
      best = std::move(image);
  } while (reader.jumpToNextImage());
  return QPixmap::fromImage(best);
}

}  // namespace kz3qt
