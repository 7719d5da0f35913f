#include "qt/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace kz3qt {

namespace {
// Rounded a * b / c, as the system's own conversion rounds.
int MulDiv(int a, int b, int c) {
  const long long n = static_cast<long long>(a) * b;
  return static_cast<int>(n >= 0 ? (n + c / 2) / c : -((-n + c / 2) / c));
}
}  // namespace

QFont DialogFont(const std::string& fontName, int pointSize) {
  QFont font;
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(pointSize > 0 ? pointSize : 8);
  // The user's choice, installed or not (an alias such as "Sans Serif" is the desktop's own).
  if (const QString forced = qEnvironmentVariable("KZ3_DIALOG_FONT"); !forced.isEmpty()) {
    font.setFamily(forced);
    return font;
  }
  // Metric look-alikes first; any sans font does, since the layout scales with the font.
  const QStringList candidates = {QString::fromStdString(fontName),
                                  "Microsoft Sans Serif",
                                  "Liberation Sans",
                                  "Arimo",
                                  "DejaVu Sans",
                                  "Noto Sans"};
  const QStringList installed = QFontDatabase::families();
  for (const QString& family : candidates) {
    if (!family.isEmpty() && installed.contains(family, Qt::CaseInsensitive)) {
      font.setFamily(family);
      break;
    }
  }
  return font;
}

DialogUnits::DialogUnits(const std::string& fontName, int pointSize)
    : font_(DialogFont(fontName, pointSize)) {
  const QFontMetrics metrics(font_);
  const int letters =
      metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX_ = (letters / 26 + 1) / 2;
  // A line as text is laid out, which with some fonts (Liberation Sans) is a pixel taller than
  // the font's rounded height: eight units hold one line of any font.
  const int laidOut =
      metrics.boundingRect(QRect(0, 0, 1 << 16, 1 << 16), Qt::AlignLeft | Qt::TextWordWrap, "Xg")
          .height();
  baseY_ = std::max(metrics.height(), laidOut);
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
