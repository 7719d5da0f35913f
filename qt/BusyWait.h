#pragma once
// A blocking Sleep of a handler, on the real clock: the thread stays in it for the whole time,
// as the plug-in requires, but keeps painting, covers every window with a note of how long it
// is still busy and drops all user input meanwhile, so none reaches the plug-in late either.
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QWidget;

namespace kz3qt {

class BusyWait : public QObject {
 public:
  explicit BusyWait(std::int64_t ms);
  ~BusyWait() override;
  BusyWait(const BusyWait&) = delete;
  BusyWait& operator=(const BusyWait&) = delete;

  // Returns when the time is up.
  void Run();
  // Returns once done() says so, however long that takes.
  void RunUntil(const std::function<bool()>& done);
  // "Busy: 17 s remaining"
  QString Text() const;
  std::int64_t RemainingMs() const;
  double DoneFraction() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Cover(QWidget* window);
  void Refresh();

  std::int64_t total_;
  std::int64_t deadline_;
  std::vector<QPointer<QWidget>> overlays_;
};

}  // namespace kz3qt
