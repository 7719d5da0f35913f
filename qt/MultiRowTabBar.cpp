#include "qt/MultiRowTabBar.h"

#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>

namespace kz3qt {

MultiRowTabBar::MultiRowTabBar(QStringList captions, int width, QWidget* parent)
    : QWidget(parent), captions_(std::move(captions)) {
  LayOutRows(width);
  resize(sizeHint());
}

void MultiRowTabBar::LayOutRows(int width) {
  const QFontMetrics metrics(font());
  // The style keeps this much of a tab free around its caption.
  const int padding = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, this) + 4;
  rowHeight_ = metrics.height() + 8;
  rows_.clear();
  slots_.assign(static_cast<std::size_t>(Count()), QRect());
  std::vector<int> widths;
  for (const QString& caption : captions_)
    widths.push_back(metrics.horizontalAdvance(caption) + padding);

  // Fill rows in tab order; a caption wider than the whole bar still gets a row of its own.
  int used = 0;
  for (int i = 0; i < Count(); ++i) {
    if (rows_.empty() || (used + widths[i] > width && !rows_.back().empty())) {
      rows_.emplace_back();
      used = 0;
    }
    rows_.back().push_back(i);
    used += widths[i];
  }
  // Several rows are stretched to the full width, as a classic sheet justifies them.
  for (const auto& row : rows_) {
    int natural = 0;
    for (int i : row) natural += widths[i];
    const int spare = rows_.size() > 1 ? std::max(0, width - natural) : 0;
    int x = 0;
    for (std::size_t k = 0; k < row.size(); ++k) {
      const int extra = spare / static_cast<int>(row.size()) +
                        (static_cast<int>(k) < spare % static_cast<int>(row.size()) ? 1 : 0);
      const int w = widths[row[k]] + extra;
      slots_[row[k]] = QRect(x, 0, w, rowHeight_);
      x += w;
    }
  }
}

int MultiRowTabBar::RowOf(int index) const {
  for (std::size_t r = 0; r < rows_.size(); ++r)
    for (int i : rows_[r])
      if (i == index) return static_cast<int>(r);
  return -1;
}

QRect MultiRowTabBar::TabRect(int index) const {
  if (index < 0 || index >= Count()) return {};
  const int n = RowCount();
  const int currentRow = current_ >= 0 ? RowOf(current_) : n - 1;
  // The front tab's row comes last, next to the page; the others keep their order above it.
  const int shown = (RowOf(index) - currentRow - 1 + 2 * n) % n;
  return slots_[index].translated(0, shown * rowHeight_);
}

void MultiRowTabBar::SetCurrent(int index) {
  if (index == current_) return;
  current_ = index;
  update();
}

QSize MultiRowTabBar::sizeHint() const {
  int width = 0;
  for (const QRect& r : slots_) width = std::max(width, r.right() + 1);
  return {width, RowCount() * rowHeight_};
}

void MultiRowTabBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  auto paintTab = [&](int i) {
    QStyleOptionTab option;
    option.initFrom(this);
    option.shape = QTabBar::RoundedNorth;
    option.text = captions_[i];
    option.rect = TabRect(i);
    const auto& row = rows_[static_cast<std::size_t>(RowOf(i))];
    if (row.size() == 1)
      option.position = QStyleOptionTab::OnlyOneTab;
    else if (row.front() == i)
      option.position = QStyleOptionTab::Beginning;
    else if (row.back() == i)
      option.position = QStyleOptionTab::End;
    else
      option.position = QStyleOptionTab::Middle;
    option.state &= ~QStyle::State_HasFocus;
    if (i == current_) option.state |= QStyle::State_Selected;
    painter.drawControl(QStyle::CE_TabBarTab, option);
  };
  for (int i = 0; i < Count(); ++i)
    if (i != current_) paintTab(i);
  if (current_ >= 0) paintTab(current_);  // on top of its neighbours
}

void MultiRowTabBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (int i = 0; i < Count(); ++i) {
    if (TabRect(i).contains(event->position().toPoint())) {
      if (onTabRequested) onTabRequested(i);
      return;
    }
  }
}

}  // namespace kz3qt
