#include "qt/Desktop.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QStyleFactory>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qt/HostWindow.h"
#include "qt/QtBackend.h"
#include "ui/Afx.h"
#include "ui/Input.h"

namespace kz3qt {

namespace {

// The Qt application for a run of the front end: made here unless the process has one. Qt keeps
// references to argc and argv for the application's whole life, so they are kept here too.
class Application {
 public:
  Application(std::vector<std::string> args, bool offscreen) : args_(std::move(args)) {
    if (QApplication::instance()) return;
    if (args_.empty()) args_.push_back("kz3-host");
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    argc_ = static_cast<int>(args_.size());
    if (offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_.data());
    // One style everywhere, so a page looks the same on every desktop and in the screenshots.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  int argc_ = 0;
  std::unique_ptr<QApplication> app_;
};

// Installs a backend for a scope and puts the previous one back.
class BackendScope {
 public:
  explicit BackendScope(Backend& backend) : previous_(&CurrentBackend()) { SetBackend(&backend); }
  ~BackendScope() { SetBackend(previous_); }
  BackendScope(const BackendScope&) = delete;
  BackendScope& operator=(const BackendScope&) = delete;

 private:
  Backend* previous_;
};

// The picture as a PNG file, written by the host's writeFile (whole or not at all): "" or why
// not.
std::string WritePng(
    const QImage& image, const std::string& path,
    const std::function<std::string(const std::string&, const std::string&)>& writeFile) {
  QByteArray png;
  QBuffer buffer(&png);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
    return "cannot encode " + path + " as PNG";
  if (!writeFile) return "cannot write " + path + ": the host gave no way to write files";
  return writeFile(path, std::string(png.constData(), static_cast<std::size_t>(png.size())));
}

std::string Hex(std::int32_t status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

}  // namespace

std::string DescribeFailures(const HostCallFailures& failures) {
  if (failures.count == 0) return "No host call failed";
  std::string text = failures.count == 1 ? "1 host call failed"
                                         : std::to_string(failures.count) + " host calls failed";
  if (const auto& last = failures.last) {
    text += "; last: ";
    switch (last->kind) {
      case FailedHostCall::Kind::kReadValue:
        text += "read of value " + std::to_string(last->index);
        break;
      case FailedHostCall::Kind::kWriteValue:
        text += "write of value " + std::to_string(last->index);
        break;
      case FailedHostCall::Kind::kReadNodeName:
        text += "read of the node name";
        break;
    }
    // The host's words for the status when it gave them.
    if (!last->statusText.empty())
      text += ", " + last->statusText;
    else
      text += ", status " + std::to_string(last->status) + " (" + Hex(last->status) + ")";
  }
  return text;
}

namespace {
// Whether Qt can start its platform plugin here, as it would for args. Qt aborts the process when
// no platform it tries reaches its display (WAYLAND_DISPLAY naming nothing, "xcb" without DISPLAY,
// an X server gone), so a child process tries first and only its exit status comes back.
bool PlatformStarts(std::vector<std::string> args) {
  if (args.empty()) args.push_back("kz3-host");
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // Qt's complaints belong to the trial, not to the user's terminal.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    QGuiApplication app(argc, argv.data());
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Why no window can be shown; empty when one can.
std::string NoDesktop(const std::vector<std::string>& args) {
  if (QApplication::instance()) return {};
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  // These need no display.
  if (platform == "offscreen" || platform == "minimal") return {};
  const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
  if (platform.isEmpty() && display.isEmpty() && wayland.isEmpty())
    return "there is no display to open a window on (DISPLAY is not set)";
  if (PlatformStarts(args)) return {};
  if (!platform.isEmpty())
    return "the Qt platform \"" + platform.toStdString() + "\" cannot start here (DISPLAY \"" +
           display.toStdString() + "\", WAYLAND_DISPLAY \"" + wayland.toStdString() + "\")";
  return "no display can be reached (DISPLAY \"" + display.toStdString() +
         "\", WAYLAND_DISPLAY \"" + wayland.toStdString() + "\")";
}
}  // namespace

bool DesktopAvailable() {
  return NoDesktop({}).empty();
}

struct Desktop::State {
  explicit State(std::vector<std::string> args) : app(std::move(args), false) {}
  Application app;
  QtBackend backend;  // after the application, which it needs
};

Desktop::Desktop(std::unique_ptr<State> state) : state_(std::move(state)) {}
Desktop::~Desktop() = default;

std::unique_ptr<Desktop> Desktop::Start(int argc, char** argv, std::string& why) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv && argv[i]; ++i) args.emplace_back(argv[i]);
  why = NoDesktop(args);
  if (!why.empty()) return nullptr;
  return std::make_unique<Desktop>(std::make_unique<State>(std::move(args)));
}

Backend& Desktop::WindowBackend() {
  return state_->backend;
}

int Desktop::RunHostWindow(HostWindowModel& model) {
  BackendScope scope(state_->backend);
  HostWindow window(model);
  window.show();
  QApplication::setQuitOnLastWindowClosed(true);
  return QApplication::exec();
}

int RunDesktop(HostWindowModel& model) {
  std::string why;
  std::unique_ptr<Desktop> desktop = Desktop::Start(0, nullptr, why);
  if (!desktop) {
    std::fprintf(stderr, "kz3-host: %s; 'dump' prints the sheet and 'screenshot DIR' renders it\n",
                 why.c_str());
    return 2;
  }
  return desktop->RunHostWindow(model);
}

std::string TabFileName(int index, const std::string& caption) {
  std::string name = caption;
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) c = '-';
  char number[16];
  std::snprintf(number, sizeof number, "%02d-", index + 1);
  return number + name + ".png";
}

ScreenshotResult RenderScreenshots(const std::string& dir, HostWindowModel& model, double scale) {
  ScreenshotResult result;
  Application app({}, true);
  const QDir folder(QString::fromStdString(dir));
  if (!QDir().mkpath(folder.path())) {
    result.error = "cannot make the folder " + dir;
    return result;
  }
  auto save = [&](const QImage& image, const std::string& name) {
    const QString path = folder.filePath(QString::fromStdString(name));
    std::string why = image.isNull() ? "cannot render " + name : std::string();
    if (why.empty()) why = WritePng(image, path.toStdString(), model.writeFile);
    if (!why.empty()) {
      if (result.error.empty()) result.error = why;
      return;
    }
    result.files.push_back(path.toStdString());
  };

  QtBackend backend;
  BackendScope scope(backend);
  // Nobody answers message boxes here: take the first button, as the headless backend does.
  backend.SetMessageAnswer([](const ShownMessage& message) {
    std::fprintf(stderr, "kz3-host: message \"%s\": %s\n", message.caption.c_str(),
                 message.text.c_str());
    return (message.type & 0x0F) == MB_YESNO ? IDYES : IDOK;
  });

  HostWindow window(model);
  window.show();
  QApplication::processEvents();

  bool sheetShown = false;
  backend.SetModalScript([&](Window& dialog) {
    CPropertySheet* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(&dialog));
    if (sheet == nullptr) {
      QApplication::processEvents();
      save(backend.Grab(dialog, scale), "about-box.png");
      UserClick(dialog.Child(IDOK));
      return;
    }
    sheetShown = true;
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      UserSelectTab(dialog, i);
      QApplication::processEvents();
      save(backend.Grab(dialog, scale), TabFileName(i, sheet->GetPage(i)->Caption()));
    }
    UserClick(dialog.Child(IDOK));
  });
  window.RunAbout();
  window.RunProperties();
  backend.SetModalScript(nullptr);
  window.RefreshStatus();
  QApplication::processEvents();
  save(GrabWithTitle(window, scale), "host-window.png");

  if (!sheetShown && result.error.empty()) result.error = "the Properties verb showed no sheet";
  result.ok = result.error.empty();
  return result;
}

}  // namespace kz3qt
