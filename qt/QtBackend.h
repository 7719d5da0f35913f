#pragma once
// The platform's windows as Qt widgets. The platform keeps every window's state; this backend
// mirrors it at once and feeds user input back through the same calls the headless driver uses,
// so the plug-in cannot tell who is at the keyboard.
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/Backend.h"

class QEventLoop;
class QImage;
class QWidget;

namespace kz3qt {

class BusyWait;

// A window as it looks now, with a title bar drawn in so that a picture says which window it is.
// scale is the picture's device pixel ratio (2: twice the size); 0 takes the window's own.
QImage GrabWithTitle(QWidget& window, qreal scale = 0);

class TopLevelWindow;

class QtBackend : public Backend {
 public:
  // Needs a QApplication. Takes over the clock's sleep hook for as long as it lives.
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  void Created(Window& window) override;
  void Changed(Window& window) override;
  void Destroyed(Window& window) override;
  void PageShown(Window& sheet, int index) override;
  void RunModal(Window& dialog) override;
  int MessageBox(Window* owner, const ShownMessage& message) override;

  // Runs in place of waiting for the user in a modal run (screenshots): it may act through the
  // widgets or ui/Input.h; the run returns when it does.
  using ModalScript = std::function<void(Window& dialog)>;
  void SetModalScript(ModalScript script) { modalScript_ = std::move(script); }
  // Answers message boxes without showing them (screenshots).
  using MessageAnswer = std::function<int(const ShownMessage&)>;
  void SetMessageAnswer(MessageAnswer answer) { messageAnswer_ = std::move(answer); }

  // The node the windows shown from now on are of, "" for none: their titles name it ("KZ3 —
  // Room 2.14 (modbus://127.0.0.1:1502/3)") and a sheet shows SetNodeStatus's text in a strip
  // below its buttons, since the plug-in itself says nothing when a call to the node fails.
  void SetNode(const QString& node) { node_ = node; }
  const QString& Node() const { return node_; }
  void SetNodeStatus(const QString& status, bool failed);

  // The widget showing a window or control; nullptr when there is none.
  QWidget* WidgetFor(const Window* window) const;
  // The Qt window of a top-level platform window (sheet or dialog).
  QWidget* TopLevelFor(const Window& window) const;
  // Shows a top-level window without a modal run (tests, drivers).
  void Show(const Window& topLevel);
  // The window as it looks now, with its title drawn in (GrabWithTitle).
  QImage Grab(const Window& topLevel, qreal scale = 0);

  // A blocking Sleep is under way (real clock).
  bool Busy() const;
  // What the busy overlay says now; empty when not busy.
  QString BusyText() const;

  // Called after anything that may have run plug-in code: ends finished modal runs and plans the
  // next timer delivery.
  void AfterPlatformRan();

 private:
  friend class TopLevelWindow;
  struct ModalRun {
    Window* window;
    QEventLoop* loop;
  };

  // User input, refused while the plug-in is busy or inside a handler.
  bool MayDeliver() const;
  void Click(Window* control);
  void Type(Window* control, const QString& text);
  void SelectTab(Window& sheet, int index);
  void Close(Window& topLevel);

  QWidget* CreateControl(Window& control, QWidget* parent);
  void AddChildren(Window& dialog, QWidget* container);
  void Update(const Window& window, QWidget* widget);
  void Forget(const Window& window);
  void ScheduleTimers();
  void DeliverTimers();
  void BusySleep(std::int64_t ms);

  std::map<const Window*, QPointer<QWidget>> widgets_;
  std::map<const Window*, std::unique_ptr<TopLevelWindow>> topLevels_;
  std::vector<std::unique_ptr<TopLevelWindow>> dying_;
  std::vector<ModalRun> modalRuns_;
  ModalScript modalScript_;
  MessageAnswer messageAnswer_;
  QTimer timerPump_;
  QTimer heartbeat_;
  std::unique_ptr<BusyWait> busy_;
  QString node_;
  QString nodeStatus_;
  bool nodeFailed_ = false;
};

// The current backend when it is the desktop's; nullptr otherwise.
QtBackend* CurrentQtBackend();

}  // namespace kz3qt
