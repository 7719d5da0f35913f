/*
 * Keeps the calling thread in a nested Qt event loop until a deadline passes or a predicate turns
 * true. Constructing a BusyWait filters the events of the whole application, sets the wait cursor
 * and covers the visible top-level windows; the destructor undoes all three. The loops repaint the
 * overlays every 100 ms, and each overlay reads its text and bar length back from the wait.
 * RunBlockingCall puts a call on a worker thread and brings up a BusyWait only when the call
 * outlasts a grace period.
 */
#include "qt/BusyWait.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clock/Clock.h"
#include "qt/Desktop.h"

namespace kz3qt {

namespace {

// Laid over a window while the plug-in is busy: dims it and says for how long. It may outlive
// its wait until its deferred deletion, so it holds the wait weakly.
class BusyOverlay : public QWidget {
 public:
  BusyOverlay(const BusyWait& wait, QWidget* window) : QWidget(window), wait_(&wait) {
    setObjectName("kz3-busy-overlay");
    setGeometry(window->rect());
    show();
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!wait_) return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 255, 150));
    const QFontMetrics metrics(font());
    const QString text = wait_->Text();
    // Ten pixels stay free on either side in a narrow window. The height is two text lines plus
    // 28: 8 above the text, 8 between text and bar, 12 below the bar.
    const int w = std::min(width() - 20, metrics.horizontalAdvance(text) + 60);
    const int h = metrics.height() * 2 + 28;
    const QRect box(rect().center() - QPoint(w / 2, h / 2), QSize(w, h));
    painter.setPen(palette().color(QPalette::Dark));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(box.left(), box.top() + 8, w, metrics.height()), Qt::AlignCenter, text);
    // How much of the wait is over.
    const QRect bar(box.left() + 12, box.top() + metrics.height() + 16, w - 24, metrics.height());
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    const QRect inner = bar.adjusted(2, 2, -2, -2);
    painter.fillRect(
        QRect(inner.topLeft(), QSize(int(inner.width() * wait_->DoneFraction()), inner.height())),
        palette().color(QPalette::Highlight));
  }

 private:
  QPointer<const BusyWait> wait_;
};

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The deadline counts from construction, so time spent before Run() shortens the wait. Windows
// opened later get no overlay, but their input is dropped too.
BusyWait::BusyWait(std::int64_t ms) : total_(ms), deadline_(Clock::Instance().NowMs() + ms) {
  qApp->installEventFilter(this);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && window->windowType() != Qt::Popup) Cover(window);
}

BusyWait::~BusyWait() {
  qApp->removeEventFilter(this);
  QGuiApplication::restoreOverrideCursor();
  // Gone from the screen now, deleted once the event loop gets to it.
  for (const QPointer<QWidget>& overlay : overlays_) {
    // Null when the window was destroyed during the wait and took its child overlay along.
    if (!overlay) continue;
    overlay->hide();
    overlay->deleteLater();
  }
}

void BusyWait::Cover(QWidget* window) {
  overlays_.emplace_back(new BusyOverlay(*this, window));
}

std::int64_t BusyWait::RemainingMs() const {
  return std::max<std::int64_t>(0, deadline_ - Clock::Instance().NowMs());
}

QString BusyWait::Text() const {
  // Rounds up, so 16001 ms reads 17 s and 0 s appears only when the time is over.
  const std::int64_t seconds = (RemainingMs() + 999) / 1000;
  return QString("Busy: %1 s remaining").arg(seconds);
}

double BusyWait::DoneFraction() const {
  // A wait of zero length counts as done, which also avoids dividing by zero. With 1000 of 4000 ms
  // left this gives 0.75.
  return total_ > 0 ? 1.0 - double(RemainingMs()) / double(total_) : 1.0;
}

void BusyWait::Refresh() {
  for (const QPointer<QWidget>& overlay : overlays_)
    if (overlay) overlay->update();
}

void BusyWait::Run() {
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(100);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    Refresh();
    if (RemainingMs() <= 0) loop.quit();
  });
  QTimer end;
  end.setSingleShot(true);
  end.setTimerType(Qt::PreciseTimer);
  QObject::connect(&end, &QTimer::timeout, &loop, [&] {
    if (RemainingMs() <= 0) loop.quit();
  });
  while (RemainingMs() > 0) {
    tick.start();
    // QTimer takes an int, so the interval is capped at about 12 days; beyond that the tick ends
    // the wait.
    end.start(static_cast<int>(std::min<std::int64_t>(RemainingMs(), 1 << 30)));
    loop.exec();
  }
}

// The deadline only feeds the display here: once it passes, the text stays at 0 s until done() is
// true. Both timers call done() on this thread, so it must return quickly.
void BusyWait::RunUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(100);
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    Refresh();
    if (done()) loop.quit();
  });
  // Between ticks, look often whether it is over, so the wait ends close to when it may.
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  while (!done()) {
    tick.start();
    poll.start();
    loop.exec();
  }
}

// The timeout does not stop the call, it only sizes the countdown: 5000 with a note after 300
// shows 4700 ms. The call must not throw, since an exception leaving the worker ends the process.
void RunBlockingCall(const std::function<void()>& call, std::int64_t timeoutMs,
                     std::int64_t noteAfterMs) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    call();
    const std::lock_guard lock(mutex);
    done = true;
    finished.notify_all();
  });
  bool quick = false;
  {
    // This lock must be released before RunUntil, whose predicate takes the same mutex.
    std::unique_lock lock(mutex);
    quick = finished.wait_for(lock, std::chrono::milliseconds(noteAfterMs), [&] { return done; });
  }
  if (!quick) {
    BusyWait wait(std::max<std::int64_t>(0, timeoutMs - noteAfterMs));
    wait.RunUntil([&] {
      const std::lock_guard lock(mutex);
      return done;
    });
  }
  // The worker uses the locals above by reference, so it must end before they go.
  worker.join();
}

bool BusyWait::eventFilter(QObject* watched, QEvent* event) {
  if (IsUserInput(event->type())) return true;
  if (event->type() == QEvent::Close) {
    // A close event starts out accepted, so swallowing it alone would still let the window close.
    event->ignore();
    return true;
  }
  // Keep each overlay over the whole of its window.
  if (event->type() == QEvent::Resize) {
    for (const QPointer<QWidget>& overlay : overlays_)
      if (overlay && overlay->parentWidget() == watched)
        overlay->setGeometry(overlay->parentWidget()->rect());
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kz3qt
