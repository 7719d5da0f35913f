#include "qt/QtBackend.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyleOptionTabWidgetFrame>
#include <algorithm>
#include <climits>

#include "clock/Clock.h"
#include "qt/BusyWait.h"
#include "qt/DialogUnits.h"
#include "qt/ModulePixmaps.h"
#include "qt/MultiRowTabBar.h"
#include "ui/Afx.h"
#include "ui/Input.h"
#include "ui/MessageLoop.h"

namespace kz3qt {

namespace {

// Between the page frame and the page, as the tab control leaves it.
constexpr int kPageInset = 3;

CPropertySheet* SheetOf(const Window& window) {
  return dynamic_cast<CPropertySheet*>(CWnd::FromHandle(const_cast<Window*>(&window)));
}

bool Ended(const Window& window) {
  CWnd* object = CWnd::FromHandle(const_cast<Window*>(&window));
  if (auto* sheet = dynamic_cast<CPropertySheet*>(object)) return sheet->Ended();
  if (auto* dialog = dynamic_cast<CDialog*>(object)) return dialog->Ended();
  return object == nullptr;
}

const Window& Root(const Window& window) {
  const Window* w = &window;
  while (w->parent) w = w->parent;
  return *w;
}

bool Reachable(const Window* control) {
  return control && control->visible && control->enabled;
}

Qt::Alignment TextAlignment(unsigned style) {
  if (style & ControlStyle::kCenter) return Qt::AlignHCenter;
  if (style & ControlStyle::kRight) return Qt::AlignRight;
  return Qt::AlignLeft;
}

// A read-only edit shows the dialog's own background, as the system draws it.
void LookReadOnly(QLineEdit* edit) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  edit->setPalette(palette);
}

// A group box drawn the classic way: its frame runs through the middle of its title, so the
// controls a template places just below the title line stand inside the frame.
class ClassicGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int indent = metrics.averageCharWidth();
    const QRect text =
        title().isEmpty()
            ? QRect()
            : QRect(indent, 0,
                    std::min(metrics.horizontalAdvance(title()) + 4, width() - 2 * indent),
                    metrics.height());
    // The line leaves a gap for the title rather than being painted over: whatever is behind
    // the box (a page lighter than the window colour) shows behind the title too.
    painter.setClipRegion(QRegion(rect()).subtracted(text));
    // An etched line: the style's own group frame would leave room for a title above it.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    if (text.isEmpty()) return;
    painter.setClipping(false);
    style()->drawItemText(&painter, text, Qt::AlignCenter, palette(), isEnabled(), title(),
                          QPalette::WindowText);
  }
};

// A message box's icon and buttons by its type, and what each button answers.
const std::pair<UINT, QMessageBox::Icon> kMessageIcons[] = {
    {MB_ICONHAND, QMessageBox::Critical},
    {MB_ICONQUESTION, QMessageBox::Question},
    {MB_ICONEXCLAMATION, QMessageBox::Warning},
    {MB_ICONASTERISK, QMessageBox::Information},
};
struct Choice {
  QMessageBox::StandardButton button;
  int result;
};
constexpr int kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5;
const std::vector<std::pair<UINT, std::vector<Choice>>> kMessageButtons = {
    {MB_OK, {{QMessageBox::Ok, IDOK}}},
    {MB_OKCANCEL, {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}},
    {0x02,
     {{QMessageBox::Abort, kIdAbort},
      {QMessageBox::Retry, kIdRetry},
      {QMessageBox::Ignore, kIdIgnore}}},
    {0x03, {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}},
    {MB_YESNO, {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}},
    {0x05, {{QMessageBox::Retry, kIdRetry}, {QMessageBox::Cancel, IDCANCEL}}},
};

}  // namespace

// A sheet or a dialog as a window of its own: its frame, tabs, pages and controls.
class TopLevelWindow : public QWidget {
 public:
  TopLevelWindow(QtBackend& backend, Window& window)
      : QWidget(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
        backend_(backend),
        window_(window),
        units_(window.fontName, window.fontPointSize),
        node_(backend.Node()) {
    setWindowModality(Qt::ApplicationModal);
    setFont(units_.Font());
    ShowTitle(QString::fromStdString(window.text));
    if (window.kind == ControlKind::PropertySheet)
      LayOutSheet();
    else
      setFixedSize(units_.Size(window.rect.cx, window.rect.cy));
  }

  // The platform's title with the node the window is of.
  void ShowTitle(const QString& text) {
    setWindowTitle(node_.isEmpty() ? text : text + QString::fromUtf8(" \u2014 ") + node_);
  }
  void ShowStatus(const QString& text, bool failed) {
    if (!strip_) return;
    strip_->setText(text);
    strip_->setStyleSheet(failed ? "color: #B00000; font-weight: bold;" : "");
  }

  Window& PlatformWindow() const { return window_; }
  const DialogUnits& Units() const { return units_; }
  MultiRowTabBar* Tabs() const { return tabs_; }
  QPoint PageOrigin() const { return pageFrame_.topLeft() + QPoint(kPageInset, kPageInset); }

  // Where a control of this window itself goes: the sheet's buttons keep their places relative
  // to the page frame, below however many rows of tabs there are.
  QRect Place(const Window& control) const {
    const QRect r = units_.ToPixels(control.rect);
    if (!tabs_) return r;
    return QRect(r.x() + pageFrame_.left() - units_.X(7), buttonTop_, r.width(), r.height());
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // The platform decides whether the window goes; it hides it when its modal run ends.
    event->ignore();
    backend_.Close(window_);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      backend_.Close(window_);
      return;
    }
    // A plain dialog's default button answers Enter; on the sheet Enter would close it ("Exit"
    // is the default there) and drop what was typed, so it does nothing.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !tabs_) {
      for (const auto& child : window_.children) {
        if (child->kind == ControlKind::PushButton && (child->style & ControlStyle::kDefault) &&
            Reachable(child.get())) {
          backend_.Click(child.get());
          return;
        }
      }
    }
    QWidget::keyPressEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (!tabs_) return;
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    frame.rect = pageFrame_;
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = tabs_->size();
    frame.tabBarRect = tabs_->geometry();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
  }

 private:
  void LayOutSheet() {
    CPropertySheet* sheet = SheetOf(window_);
    QStringList captions;
    for (int i = 0; sheet && i < sheet->GetPageCount(); ++i)
      captions << QString::fromStdString(sheet->GetPage(i)->Caption());
    // The frame holds the largest page; the platform sized the sheet 14 x 50 units beyond it.
    const QSize page = units_.Size(window_.rect.cx - 14, window_.rect.cy - 50);
    const int margin = units_.X(7);
    const int frameWidth = page.width() + 2 * kPageInset;
    tabs_ = new MultiRowTabBar(captions, frameWidth, this);
    tabs_->move(margin, units_.Y(7));
    tabs_->onTabRequested = [this](int index) { backend_.SelectTab(window_, index); };
    const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    pageFrame_ = QRect(margin, tabs_->geometry().bottom() + 1 - overlap, frameWidth,
                       page.height() + 2 * kPageInset);
    buttonTop_ = pageFrame_.bottom() + 1 + units_.Y(7);
    int height = buttonTop_ + units_.Y(14) + units_.Y(7);
    if (!node_.isEmpty()) {
      // The host's word on the node, below the sheet's own buttons.
      strip_ = new QLabel(this);
      strip_->setObjectName("kz3-sheet-status");
      strip_->setTextFormat(Qt::PlainText);
      strip_->setFrameShape(QFrame::StyledPanel);
      strip_->setGeometry(margin, height, frameWidth, strip_->fontMetrics().height() + 8);
      height += strip_->height() + units_.Y(4);
    }
    setFixedSize(2 * margin + frameWidth, height);
    tabs_->raise();
    // The keyboard's way between tabs, as on any tabbed sheet.
    auto step = [this](int by) {
      const int n = tabs_->Count();
      if (n > 0) backend_.SelectTab(window_, (tabs_->Current() + by + n) % n);
    };
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    QObject::connect(next, &QShortcut::activated, this, [step] { step(1); });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    QObject::connect(previous, &QShortcut::activated, this, [step] { step(-1); });
  }

  QtBackend& backend_;
  Window& window_;
  DialogUnits units_;
  QString node_;
  MultiRowTabBar* tabs_ = nullptr;
  QLabel* strip_ = nullptr;
  QRect pageFrame_;
  int buttonTop_ = 0;
};

QtBackend* CurrentQtBackend() {
  return dynamic_cast<QtBackend*>(&CurrentBackend());
}

void QtBackend::SetNodeStatus(const QString& status, bool failed) {
  nodeStatus_ = status;
  nodeFailed_ = failed;
  for (auto& [window, top] : topLevels_) top->ShowStatus(status, failed);
}

QtBackend::QtBackend() {
  timerPump_.setSingleShot(true);
  timerPump_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timerPump_, &QTimer::timeout, [this] { DeliverTimers(); });
  // Catches timers set where no input of ours ran first (the host, a driver).
  heartbeat_.setInterval(250);
  QObject::connect(&heartbeat_, &QTimer::timeout, [this] {
    if (!timerPump_.isActive()) ScheduleTimers();
  });
  heartbeat_.start();
  Clock::Instance().SetSleepHook([this](std::int64_t ms) { BusySleep(ms); });
}

QtBackend::~QtBackend() {
  Clock::Instance().SetSleepHook(nullptr);
  if (&CurrentBackend() == this) SetBackend(nullptr);
  for (auto& [window, widget] : widgets_)
    if (widget) widget->disconnect();
}

// ---- the platform's notifications

void QtBackend::Created(Window& window) {
  // Its initialisation, which runs next, may set timers: plan them once back in the loop.
  timerPump_.start(0);
  if (window.parent == nullptr) {
    auto top = std::make_unique<TopLevelWindow>(*this, window);
    top->ShowStatus(nodeStatus_, nodeFailed_);
    widgets_[&window] = top.get();
    AddChildren(window, top.get());
    topLevels_[&window] = std::move(top);
    return;
  }
  // A property page, created the first time its tab is shown.
  auto it = topLevels_.find(window.parent);
  if (window.kind != ControlKind::Dialog || it == topLevels_.end()) return;
  TopLevelWindow& sheet = *it->second;
  const DialogUnits units(window.fontName, window.fontPointSize);
  auto* page = new QWidget(&sheet);
  page->setFont(units.Font());
  page->setGeometry(QRect(sheet.PageOrigin(), units.Size(window.rect.cx, window.rect.cy)));
  widgets_[&window] = page;
  AddChildren(window, page);
  page->setVisible(window.visible);
}

void QtBackend::Changed(Window& window) {
  if (QWidget* widget = WidgetFor(&window)) Update(window, widget);
}

void QtBackend::Destroyed(Window& window) {
  Forget(window);
  auto it = topLevels_.find(&window);
  if (it != topLevels_.end()) {
    // Deleted once control is back in the event loop: this may run inside one of its handlers.
    it->second->hide();
    dying_.push_back(std::move(it->second));
    topLevels_.erase(it);
    QTimer::singleShot(0, &heartbeat_, [this] { dying_.clear(); });
  }
}

void QtBackend::PageShown(Window& sheet, int index) {
  auto it = topLevels_.find(&sheet);
  if (it == topLevels_.end()) return;
  if (MultiRowTabBar* tabs = it->second->Tabs()) tabs->SetCurrent(index);
  for (const auto& child : sheet.children)
    if (child->kind == ControlKind::Dialog)
      if (QWidget* page = WidgetFor(child.get())) page->setVisible(child->visible);
}

void QtBackend::RunModal(Window& dialog) {
  QWidget* window = TopLevelFor(dialog);
  if (window == nullptr) return;
  Show(dialog);
  if (modalScript_) {
    modalScript_(dialog);
  } else {
    QEventLoop loop;
    modalRuns_.push_back({&dialog, &loop});
    AfterPlatformRan();
    if (!Ended(dialog)) loop.exec();
    modalRuns_.pop_back();
  }
  if (QWidget* still = TopLevelFor(dialog)) still->hide();
  ScheduleTimers();
}

int QtBackend::MessageBox(Window* owner, const ShownMessage& message) {
  if (messageAnswer_) return messageAnswer_(message);
  QWidget* parent = owner ? TopLevelFor(Root(*owner)) : nullptr;
  if (parent == nullptr && !modalRuns_.empty()) parent = TopLevelFor(*modalRuns_.back().window);
  // Shown during the sheet's initialisation, the box should not come before its window.
  if (parent && !parent->isVisible()) parent->show();

  QMessageBox::Icon icon = QMessageBox::NoIcon;
  for (const auto& [type, shown] : kMessageIcons)
    if ((message.type & 0xF0) == type) icon = shown;
  const std::vector<Choice>* found = &kMessageButtons.front().second;  // MB_OK
  for (const auto& [type, buttons] : kMessageButtons)
    if ((message.type & 0x0F) == type) found = &buttons;
  const std::vector<Choice>& choices = *found;
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  QMessageBox box(icon, QString::fromStdString(message.caption),
                  QString::fromStdString(message.text), buttons, parent);
  box.setWindowModality(Qt::ApplicationModal);
  const std::size_t defaultIndex = (message.type >> 8) & 0x0F;  // MB_DEFBUTTON2 = 0x100 ...
  box.setDefaultButton(choices[std::min(defaultIndex, choices.size() - 1)].button);
  const int pressed = box.exec();
  for (const Choice& c : choices)
    if (c.button == pressed) return c.result;
  return choices.size() == 1 ? choices.front().result : IDCANCEL;
}

// ---- for the front end and tests

QWidget* QtBackend::WidgetFor(const Window* window) const {
  auto it = widgets_.find(window);
  return it == widgets_.end() ? nullptr : it->second.data();
}

QWidget* QtBackend::TopLevelFor(const Window& window) const {
  auto it = topLevels_.find(&window);
  return it == topLevels_.end() ? nullptr : it->second.get();
}

void QtBackend::Show(const Window& topLevel) {
  if (QWidget* window = TopLevelFor(topLevel)) {
    window->show();
    if (QGuiApplication::platformName() != "offscreen") {  // which has no stacking to change
      window->raise();
      window->activateWindow();
    }
  }
}

QImage GrabWithTitle(QWidget& window, qreal scale) {
  if (scale <= 0) scale = window.devicePixelRatio();
  QFont titleFont = window.font();
  titleFont.setBold(true);
  const int titleHeight = QFontMetrics(titleFont).height() + 10;
  // Laid out in the window's own units; the image's pixel ratio scales all of it, text and
  // lines drawn afresh at that size rather than a normal-size picture enlarged.
  const QSize size(window.width() + 2, window.height() + titleHeight + 1);
  QImage image((QSizeF(size) * scale).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(scale);
  image.fill(window.palette().color(QPalette::Dark));
  {
    QPainter painter(&image);
    const QRect title(1, 1, window.width(), titleHeight - 1);
    painter.fillRect(title, window.palette().color(QPalette::Highlight));
    painter.setPen(window.palette().color(QPalette::HighlightedText));
    painter.setFont(titleFont);
    painter.drawText(title.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     window.windowTitle());
  }
  window.render(&image, QPoint(1, titleHeight));
  return image;
}

QImage QtBackend::Grab(const Window& topLevel, qreal scale) {
  QWidget* window = TopLevelFor(topLevel);
  return window ? GrabWithTitle(*window, scale) : QImage();
}

bool QtBackend::Busy() const {
  return busy_ != nullptr;
}
QString QtBackend::BusyText() const {
  return busy_ ? busy_->Text() : QString();
}

void QtBackend::AfterPlatformRan() {
  for (const ModalRun& run : modalRuns_)
    if (Ended(*run.window)) run.loop->quit();
  ScheduleTimers();
}

// ---- user input

bool QtBackend::MayDeliver() const {
  return !Busy() && !MessageLoop::Instance().InHandler();
}

void QtBackend::Click(Window* control) {
  if (MayDeliver()) UserClick(control);
  // The platform decides the check state, whatever the widget did on its own.
  if (QWidget* widget = WidgetFor(control)) Update(*control, widget);
  AfterPlatformRan();
}

void QtBackend::Type(Window* control, const QString& text) {
  const bool typed = MayDeliver() && UserType(control, text.toStdString()) == InputResult::Ok;
  if (!typed)
    if (QWidget* widget = WidgetFor(control)) Update(*control, widget);
  AfterPlatformRan();
}

void QtBackend::SelectTab(Window& sheet, int index) {
  if (MayDeliver()) UserSelectTab(sheet, index);
  auto it = topLevels_.find(&sheet);
  if (it != topLevels_.end() && it->second->Tabs())
    if (CPropertySheet* frame = SheetOf(sheet))
      it->second->Tabs()->SetCurrent(frame->GetActiveIndex());
  AfterPlatformRan();
}

void QtBackend::Close(Window& topLevel) {
  if (!MayDeliver()) return;
  if (topLevel.kind == ControlKind::PropertySheet) {
    // As the headless driver closes it: "Exit"; Cancel only when Exit cannot be pressed.
    Window* exit = topLevel.Child(IDOK);
    UserClick(Reachable(exit) ? exit : topLevel.Child(IDCANCEL));
  } else if (CWnd* dialog = CWnd::FromHandle(&topLevel)) {
    // A dialog's close box is its Cancel command, button or not.
    {
      MessageLoop::HandlerScope scope;
      dialog->DispatchClick(IDCANCEL);
    }
    MessageLoop::Instance().RunUntilIdle();
  }
  AfterPlatformRan();
}

// ---- widgets

QWidget* QtBackend::CreateControl(Window& control, QWidget* parent) {
  Window* c = &control;
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::PushButton: {
      auto* button = new QPushButton(parent);
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, button, [this, c] { Click(c); });
      widget = button;
      break;
    }
    case ControlKind::RadioButton: {
      // Each carries the group style: a group of its own, nothing is unchecked by Qt.
      auto* radio = new QRadioButton(parent);
      radio->setAutoExclusive(false);
      QObject::connect(radio, &QRadioButton::clicked, radio, [this, c] { Click(c); });
      widget = radio;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(parent);
      edit->setReadOnly(control.ReadOnly());
      edit->setFrame((control.style & ControlStyle::kNoBorder) == 0);
      edit->setAlignment(TextAlignment(control.style) | Qt::AlignVCenter);
      if (control.ReadOnly()) LookReadOnly(edit);
      // The edit's text is the window's text at every keystroke, as the system keeps it.
      QObject::connect(edit, &QLineEdit::textEdited, edit,
                       [this, c](const QString& text) { Type(c, text); });
      widget = edit;
      break;
    }
    case ControlKind::Static: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(TextAlignment(control.style) | Qt::AlignTop);
      label->setWordWrap((control.style & (ControlStyle::kCenter | ControlStyle::kRight)) == 0);
      widget = label;
      break;
    }
    case ControlKind::GroupBox:
      widget = new ClassicGroupBox(parent);
      break;
    case ControlKind::Icon: {
      auto* label = new QLabel(parent);
      const QPixmap icon = ModuleIcon(control.resource);
      label->setPixmap(icon);
      widget = label;
      break;
    }
    case ControlKind::Dialog:
    case ControlKind::PropertySheet:
      return nullptr;
  }
  widgets_[c] = widget;
  return widget;
}

void QtBackend::AddChildren(Window& dialog, QWidget* container) {
  auto* top = dynamic_cast<TopLevelWindow*>(container);
  const DialogUnits units(dialog.fontName, dialog.fontPointSize);
  std::vector<QWidget*> boxes;
  for (const auto& child : dialog.children) {
    QWidget* widget = CreateControl(*child, container);
    if (widget == nullptr) continue;
    QRect place = top ? top->Place(*child) : units.ToPixels(child->rect);
    // An icon control takes its icon's size, as the system sizes it.
    if (auto* label = qobject_cast<QLabel*>(widget); label && child->kind == ControlKind::Icon) {
      const QPixmap pixmap = label->pixmap();
      if (!pixmap.isNull()) place.setSize(pixmap.size());
    }
    widget->setGeometry(place);
    Update(*child, widget);
    if (child->kind == ControlKind::GroupBox) boxes.push_back(widget);
  }
  // A group box frames the controls laid over it; it never hides them.
  for (QWidget* box : boxes) box->lower();
}

void QtBackend::Update(const Window& window, QWidget* widget) {
  const QString text = QString::fromStdString(window.text);
  if (window.parent == nullptr) {
    if (auto* top = dynamic_cast<TopLevelWindow*>(widget))
      top->ShowTitle(text);
    else
      widget->setWindowTitle(text);
    return;
  }
  if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
    radio->setText(text);
    radio->setChecked(window.checked);
  } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
    button->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    if (edit->text() != text) {
      edit->setText(text);
      edit->setCursorPosition(0);  // a new text shows from its start
    }
  } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
    box->setTitle(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget);
             label && window.kind == ControlKind::Static) {
    label->setText(text);
  }
  widget->setEnabled(window.enabled);
  widget->setVisible(window.visible);
}

void QtBackend::Forget(const Window& window) {
  for (const auto& child : window.children) Forget(*child);
  auto it = widgets_.find(&window);
  if (it == widgets_.end()) return;
  if (QWidget* widget = it->second) {
    widget->disconnect();
    if (window.parent) {
      widget->hide();
      widget->deleteLater();
    }
  }
  widgets_.erase(it);
}

// ---- timers and the busy wait

void QtBackend::ScheduleTimers() {
  // On the virtual clock time moves only when a driver says so; it delivers the timers too.
  const auto next = MessageLoop::Instance().NextDue();
  if (Clock::Instance().IsVirtual() || !next) {
    timerPump_.stop();
    return;
  }
  const std::int64_t delay =
      std::clamp<std::int64_t>(*next - Clock::Instance().NowMs(), 0, INT_MAX / 2);
  timerPump_.start(static_cast<int>(delay));
}

void QtBackend::DeliverTimers() {
  if (Clock::Instance().IsVirtual()) return;
  if (!MayDeliver()) {
    timerPump_.start(50);  // between handlers only: look again shortly
    return;
  }
  MessageLoop::Instance().RunUntilIdle();
  AfterPlatformRan();
}

void QtBackend::BusySleep(std::int64_t ms) {
  // On the virtual clock the time has already passed.
  if (Clock::Instance().IsVirtual() || busy_) return;
  busy_ = std::make_unique<BusyWait>(ms);
  busy_->Run();
  busy_.reset();
}

}  // namespace kz3qt
