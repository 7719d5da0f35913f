// The Qt desktop (qt/, library kz3qt, loaded on demand) as this host's front end: its window
// backend shows the sheet as a real window. Only builds that have the front end define it.
#if defined(KZ3_HOST_QT)
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "common/SafeFile.h"
#include "host/desktop/DesktopLibrary.h"
#include "host/desktop/FrontEnd.h"
#include "host/desktop/HistoryModel.h"
#include "host/fleet/NodeListModel.h"
#include "host/session/HostSession.h"
#include "host/session/Trace.h"
#include "host/snapshot/SnapshotModel.h"
#include "host/trend/Trend.h"

namespace kz3 {

namespace {

// Owns the started desktop and ends it through the same entry table that made it. Copying is
// deleted because two copies would finish one desktop twice. The table is held by reference, which
// works because the library stays loaded to the end of the process.
class QtFrontEnd : public FrontEnd {
 public:
  QtFrontEnd(const kz3qt::DesktopEntries& qt, kz3qt::Desktop* desktop)
      : qt_(qt), desktop_(desktop) {}
  ~QtFrontEnd() override { qt_.finish(desktop_); }
  QtFrontEnd(const QtFrontEnd&) = delete;
  QtFrontEnd& operator=(const QtFrontEnd&) = delete;
  Backend& WindowBackend() override { return qt_.windowBackend(*desktop_); }
  int RunHostWindow(kz3qt::HostWindowModel& model) { return qt_.runHostWindow(*desktop_, model); }

 private:
  const kz3qt::DesktopEntries& qt_;
  kz3qt::Desktop* desktop_;
};

// The node's name as the node gives it; empty when it cannot be read.
std::string NodeName(NodeLink& link) {
  std::array<std::uint8_t, kNodeNameMax> name{};
  if (link.ReadName(name) != 0) return {};
  // A name that fills the whole array has no zero byte; std::find then gives end(), and all
  // kNodeNameMax bytes are taken.
  const auto end = std::find(name.begin(), name.end(), 0);
  return std::string(name.begin(), end);
}

// What the host window shows of a session; failures counts the failed calls as they happen,
// and every call also goes to the trace when there is one.
kz3qt::HostWindowModel ModelOf(HostSession& session, Trace* trace,
                               kz3qt::HostCallFailures& failures) {
  // The observer keeps a reference to the caller's failures and the bare trace pointer. Whoever
  // calls ModelOf must therefore set the observer back to nullptr before either goes away, as both
  // callers below do.
  session.Site().SetObserver([&failures, trace](const SiteCall& call) {
    // Traced before the status test, so that successful calls reach the trace too; only a nonzero
    // status is counted.
    if (trace) trace->Call(call);
    if (call.status == 0) return;
    ++failures.count;
    failures.last = HostCallOf(call);
  });
  kz3qt::HostWindowModel model;
  model.nodeName = NodeName(session.Link());
  model.programId = session.ProgramId();
  model.nodeUrl = session.Link().Url();
  // This and the functions below capture session by reference, so the model must not be used after
  // the session has ended.
  model.linkState = [&session] { return session.Link().StateText(); };
  model.runProperties = [&session] { session.Run(); };
  model.runAbout = [&session] { session.About(); };
  model.drawControl = [&session](HDC dc, const RECT& bounds) {
    // Only S_OK counts as drawn; another success code such as S_FALSE also gives false.
    return session.Draw(dc, bounds) == S_OK;
  };
  model.failures = [&failures] { return failures; };
  model.snapshot = MakeSnapshotModel(session);
  model.trend = MakeTrendModel(session);
  // The pictures go through the host's own way of writing files.
  model.writeFile = [](const std::string& path, const std::string& bytes) {
    return ReplaceFile(path, bytes);
  };
  return model;
}

}  // namespace

// The returned function refers to session, which has to outlive it, but holds its own copy of
// runner.
kz3qt::NodeToolsRunner MakeOnNode(HostSession& session, BlockingCallRunner runner) {
  return [&session, runner](const std::string& url, const auto& act) {
    kz3qt::SnapshotModel snapshot = MakeSnapshotModel(session);
    kz3qt::TrendModel trend = MakeTrendModel(session);
    // An empty url means the window's own node, which is served on the session already open.
    if (url.empty() || url == session.Link().Url()) {
      act(snapshot, trend);
      return std::string();
    }
    // Only the URL is set; the other options keep their defaults and are not taken over from
    // session.
    NodeOptions options;
    options.url = url;
    HostSession other(session.RegistryPath(), session.RegistryHint(), options);
    if (!other.Ok()) return other.Error();
    other.Link().SetCallRunner(runner);
    // Both models were made for the window's session and are replaced, so that act works on the
    // other node. They depend on other, which ends on return, so act must not keep them.
    snapshot = MakeSnapshotModel(other);
    trend = MakeTrendModel(other);
    act(snapshot, trend);
    other.Link().SetCallRunner(nullptr);
    return std::string();
  };
}

int RunHostWindow(FrontEnd& frontEnd, HostSession& session, Trace* trace,
                  const std::string& historyPath) {
  kz3qt::HostCallFailures failures;
  kz3qt::HostWindowModel model = ModelOf(session, trace, failures);
  model.history = MakeHistoryModel();
  model.historyPath = historyPath;
  // Nodes in the list get the default timeout of NodeOptions, not the one session was opened with.
  model.nodeList =
      MakeNodeListModel(session.RegistryPath(), session.RegistryHint(), NodeOptions{}.timeoutMs,
                        [](const std::function<void()>& call, int timeoutMs) {
                          // LoadedDesktop aborts the process when the library cannot be had; here
                          // the front end passed in has already loaded it.
                          LoadedDesktop().runBlockingCall(call, timeoutMs);
                        });
  // A slow node must not leave the window looking dead.
  const auto runner = [](const std::function<void()>& call, int timeoutMs) {
    LoadedDesktop().runBlockingCall(call, timeoutMs);
  };
  session.Link().SetCallRunner(runner);
  model.onNode = MakeOnNode(session, runner);
  // The cast is unchecked: frontEnd has to be the QtFrontEnd that MakeQtFrontEnd makes.
  const int status = static_cast<QtFrontEnd&>(frontEnd).RunHostWindow(model);
  // Session outlives this function, while the observer refers to the local failures and the runner
  // needs a running desktop, so both are taken off once the window has closed.
  session.Link().SetCallRunner(nullptr);
  session.Site().SetObserver(nullptr);
  return status;
}

// Works from the entry table alone, without a QtFrontEnd. The node list, history and onNode stay
// unset in this model, so the window is rendered without them.
bool RenderScreenshots(const std::string& dir, double scale, HostSession& session,
                       std::vector<std::string>& files, std::string& error) {
  const kz3qt::DesktopEntries* qt = LoadDesktop(error);
  if (!qt) return false;
  kz3qt::HostCallFailures failures;
  kz3qt::HostWindowModel model = ModelOf(session, nullptr, failures);
  const kz3qt::ScreenshotResult result = qt->renderScreenshots(dir, model, scale);
  session.Site().SetObserver(nullptr);
  // Copied whether or not rendering succeeded, so the caller also learns of files listed in a
  // failed result.
  files = result.files;
  error = result.error;
  return result.ok;
}

// Loading and starting both report through why. Once started, the desktop belongs to the
// QtFrontEnd, whose destructor finishes it.
std::unique_ptr<FrontEnd> MakeQtFrontEnd(int& argc, char** argv, std::string& why) {
  const kz3qt::DesktopEntries* qt = LoadDesktop(why);
  kz3qt::Desktop* desktop = qt ? qt->start(argc, argv, why) : nullptr;
  if (!desktop) return nullptr;
  return std::make_unique<QtFrontEnd>(*qt, desktop);
}

}  // namespace kz3
#else
#include "host/desktop/FrontEnd.h"

namespace kz3 {
// MakeFrontEnd gives nullptr in such a build, so there is no front end to pass here; the
// definition satisfies the linker and returns a nonzero status.
int RunHostWindow(FrontEnd&, HostSession&, Trace*, const std::string&) {
  return 2;
}
bool RenderScreenshots(const std::string&, double, HostSession&, std::vector<std::string>&,
                       std::string& error) {
  error = "screenshot needs the desktop front end (Qt 6), which this build lacks";
  return false;
}
}  // namespace kz3
#endif
