#include "qt/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace kz3qt {

namespace {
// Rounded a * b / c, as the system's own conversion rounds.
int MulDiv(int a, int b, int c) {
  const long long n = static_cast<long long>(a) * b;
  return static_cast<int>(n >= 0 ? (n + c / 2) / c : -((-n + c / 2) / c));
}
}  // namespace

QFont DialogFont(const std::string& fontName, int pointSize) {
  // Metric look-alikes first; any sans font does, since the layout scales with the font.
  const QStringList candidates = {QString::fromStdString(fontName),
                                  "Microsoft Sans Serif",
                                  "Liberation Sans",
                                  "Arimo",
                                  "DejaVu Sans",
                                  "Noto Sans"};
  const QStringList installed = QFontDatabase::families();
  QFont font;
  font.setStyleHint(QFont::SansSerif);
  for (const QString& family : candidates) {
    if (!family.isEmpty() && installed.contains(family, Qt::CaseInsensitive)) {
      font.setFamily(family);
      break;
    }
  }
  font.setPointSize(pointSize > 0 ? pointSize : 8);
  return font;
}

DialogUnits::DialogUnits(const std::string& fontName, int pointSize)
    : font_(DialogFont(fontName, pointSize)) {
  const QFontMetrics metrics(font_);
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX_ = (letters / 26 + 1) / 2;
  baseY_ = metrics.height();
}

int DialogUnits::X(int units) const {
  return MulDiv(units, baseX_, 4);
}
int DialogUnits::Y(int units) const {
  return MulDiv(units, baseY_, 8);
}

QRect DialogUnits::ToPixels(const DialogRect& r) const {
  const int left = X(r.x), top = Y(r.y);
  return QRect(left, top, X(r.x + r.cx) - left, Y(r.y + r.cy) - top);
}

}  // namespace kz3qt
