#pragma once
// The tabs of a property sheet in as many rows as they need, all captions visible at once, never
// scroll arrows. As on a classic sheet, the row holding the front tab sits next to the page.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

namespace kz3qt {

class MultiRowTabBar : public QWidget {
 public:
  MultiRowTabBar(QStringList captions, int width, QWidget* parent);

  int Count() const { return static_cast<int>(captions_.size()); }
  QString Caption(int index) const { return captions_.value(index); }
  int Current() const { return current_; }
  void SetCurrent(int index);
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Where a tab stands now, in this widget's coordinates.
  QRect TabRect(int index) const;

  // A click (or Ctrl+Tab) asks for a tab; the sheet decides and then calls SetCurrent.
  std::function<void(int index)> onTabRequested;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void LayOutRows(int width);
  int RowOf(int index) const;

  QStringList captions_;
  std::vector<std::vector<int>> rows_;  // tab indexes per row, top row first before rotation
  std::vector<QRect> slots_;            // each tab's rect within its row (x, width)
  int rowHeight_ = 0;
  int current_ = -1;
};

}  // namespace kz3qt
