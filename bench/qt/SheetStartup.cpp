// The sheet's start-up as kz3-host open does it, with the Properties verb pressed at once: the
// Qt desktop, the plug-in module loaded, its control on the simulated node, the sheet shown; then
// every tab once. Reports like the bare peer (Probe.h).
//   kz3_sheet_startup MODULE
#include "Probe.h"
#include "clock/Clock.h"
#include "host/session/HostSession.h"
#include "qt/QtBackend.h"
#include "qt/Desktop.h"
#include "ui/Afx.h"
#include "ui/Input.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kz3_sheet_startup MODULE\n");
    return 2;
  }
  Clock::Instance().UseVirtual(false);
  std::string why;
  std::unique_ptr<kz3qt::Desktop> desktop = kz3qt::Desktop::Start(1, argv, why);
  if (!desktop) {
    std::fprintf(stderr, "kz3_sheet_startup: %s\n", why.c_str());
    return 2;
  }
  kz3::NodeOptions options;
  options.modulePath = argv[1];
  kz3::HostSession session("", "", options);
  if (!session.Ok()) {
    std::fprintf(stderr, "kz3_sheet_startup: %s\n", session.Error().c_str());
    return 2;
  }
  session.Node().SetLive(true);

  auto& backend = static_cast<kz3qt::QtBackend&>(desktop->WindowBackend());
  SetBackend(&backend);
  bool shown = false;
  backend.SetModalScript([&](Window& dialog) {
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandle(&dialog));
    QWidget* window = backend.TopLevelFor(dialog);
    if (sheet == nullptr || window == nullptr) return;
    shown = true;
    kz3bench::ReportFirstPaint(*window);
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      UserSelectTab(dialog, i);
      QApplication::processEvents();
    }
    kz3bench::ReportResident();
    UserClick(dialog.Child(IDOK));
  });
  session.Run();
  SetBackend(nullptr);
  return shown ? 0 : 1;
}
