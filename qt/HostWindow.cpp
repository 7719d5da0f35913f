#include "qt/HostWindow.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kz3qt {

namespace {

// Where the control is embedded: it draws itself here through the host.
class ControlSite : public QWidget {
 public:
  ControlSite(HostWindowModel& model, std::function<void()> open, QWidget* parent)
      : QWidget(parent), model_(model), open_(std::move(open)) {
    setObjectName("kz3-control-site");
    setFixedSize(64, 64);
    setToolTip("Double-click for the node's properties");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (model_.drawControl) {
      const Pixel background = 0x00FFFFFF;
      Bitmap picture(width(), height(), background);
      DeviceContext dc(DeviceContext::Kind::Memory);
      HBITMAP previous = dc.Select(&picture);
      const bool drew = model_.drawControl(&dc, RECT{0, 0, width(), height()});
      dc.Select(previous);
      if (drew) {
        QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
        for (int y = 0; y < picture.Height(); ++y)
          for (int x = 0; x < picture.Width(); ++x)
            image.setPixel(x, y, 0xFF000000u | picture.GetPixel(x, y));
        painter.drawImage(0, 0, image);
      }
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { open_(); }

 private:
  HostWindowModel& model_;
  std::function<void()> open_;
};

}  // namespace

HostWindow::HostWindow(HostWindowModel& model) : model_(model) {
  setWindowTitle(QString("kz3-host: %1").arg(QString::fromStdString(model.nodeName)));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* node = new QGroupBox("Node", central);
  auto* form = new QFormLayout(node);
  auto addRow = [&](const char* label, const std::string& text, const char* name) {
    auto* value = new QLabel(QString::fromStdString(text), node);
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(label, value);
    return value;
  };
  addRow("Name:", model.nodeName, "kz3-node-name");
  if (!model.nodeUrl.empty()) addRow("Node:", model.nodeUrl, "kz3-node-url");
  if (model.linkState) link_ = addRow("Link:", model.linkState(), "kz3-link-state");
  addRow("Program ID:", model.programId, "kz3-program-id");
  if (!model.module.empty()) addRow("Plug-in:", model.module, "kz3-module");
  layout->addWidget(node);

  auto* row = new QHBoxLayout;
  site_ = new ControlSite(
      model, [this] { RunProperties(); }, central);
  row->addWidget(site_, 0, Qt::AlignTop);
  auto* buttons = new QVBoxLayout;
  auto* properties = new QPushButton("&Properties...", central);
  properties->setObjectName("kz3-properties");
  QObject::connect(properties, &QPushButton::clicked, this, [this] { RunProperties(); });
  auto* about = new QPushButton("&About...", central);
  about->setObjectName("kz3-about");
  QObject::connect(about, &QPushButton::clicked, this, [this] { RunAbout(); });
  buttons->addWidget(properties);
  buttons->addWidget(about);
  buttons->addStretch();
  row->addLayout(buttons);
  row->addStretch();
  layout->addLayout(row);
  layout->addStretch();
  setCentralWidget(central);

  QMenu* menu = menuBar()->addMenu("&Node");
  menu->addAction("&Properties...", QKeySequence(Qt::CTRL | Qt::Key_P), this,
                  [this] { RunProperties(); });
  menu->addAction("&About KZ3 Control...", this, [this] { RunAbout(); });
  menu->addSeparator();
  menu->addAction("&Quit", QKeySequence::Quit, this, [this] { close(); });

  status_ = new QLabel(this);
  status_->setObjectName("kz3-status");
  statusBar()->addWidget(status_, 1);
  RefreshStatus();
  // The plug-in reports nothing itself; live refreshes fail quietly, so look now and then.
  refresh_.setInterval(500);
  QObject::connect(&refresh_, &QTimer::timeout, this, [this] { RefreshStatus(); });
  refresh_.start();
  resize(sizeHint().expandedTo(QSize(380, 0)));
}

void HostWindow::Run(const std::function<void()>& action) {
  if (running_ || !action) return;
  running_ = true;
  action();
  running_ = false;
  RefreshStatus();
  site_->update();
}

void HostWindow::RunProperties() {
  Run(model_.runProperties);
}
void HostWindow::RunAbout() {
  Run(model_.runAbout);
}

void HostWindow::RefreshStatus() {
  const HostCallFailures failures = model_.failures ? model_.failures() : HostCallFailures{};
  status_->setText(QString::fromStdString(DescribeFailures(failures)));
  if (link_) link_->setText(QString::fromStdString(model_.linkState()));
}

}  // namespace kz3qt
