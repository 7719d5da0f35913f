#pragma once
// Dialog units to pixels: horizontally a quarter of the dialog font's average character width,
// vertically an eighth of its line as text is laid out, on the font that stands in for the
// dialog's (or the one $KZ3_DIALOG_FONT names).
#include <QFont>
#include <QRect>
#include <string>

#include "ui/Window.h"

namespace kz3qt {

class DialogUnits {
 public:
  // The dialog font by name and size, or the closest sans font installed when it is not.
  DialogUnits(const std::string& fontName, int pointSize);

  const QFont& Font() const { return font_; }
  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }

  int X(int units) const;
  int Y(int units) const;
  // Each edge is converted on its own, so controls that touch in dialog units touch on screen.
  QRect ToPixels(const DialogRect& r) const;
  QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }

 private:
  QFont font_;
  int baseX_ = 0;
  int baseY_ = 0;
};

// The font that stands in for a dialog font missing on this machine; $KZ3_DIALOG_FONT, when set,
// names the family to use instead.
QFont DialogFont(const std::string& fontName, int pointSize);

}  // namespace kz3qt
