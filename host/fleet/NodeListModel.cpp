#include "host/fleet/NodeListModel.h"

#include <optional>

#include "host/fleet/NodeList.h"
#include "host/fleet/Scan.h"
#include "host/session/HostSession.h"
#include "link/LinkStatus.h"

namespace kz3 {

namespace {

constexpr int kJobs = 8;

// The window counts units only.
ScanProgressCall Counted(const kz3qt::NodeProgress& progress) {
  if (!progress) return nullptr;
  return [progress](const ScanProgress& p) { progress(p.done, p.total); };
}

kz3qt::NodeRow RowOf(const std::string& url, const std::string& label,
                     const link::NodeAddress& address, const std::optional<ScannedNode>& answer) {
  kz3qt::NodeRow row{url,
                     label,
                     address.host + ":" + std::to_string(address.port),
                     address.unit,
                     {},
                     {},
                     answer.has_value()};
  if (answer) {
    row.name = answer->name;
    row.programId = answer->programId;
  }
  return row;
}

}  // namespace

kz3qt::FailedHostCall HostCallOf(const SiteCall& call) {
  using Kind = kz3qt::FailedHostCall::Kind;
  const Kind kind = call.kind == SiteCall::Kind::kWriteValue     ? Kind::kWriteValue
                    : call.kind == SiteCall::Kind::kReadNodeName ? Kind::kReadNodeName
                                                                 : Kind::kReadValue;
  return {kind, call.index, call.status, link::StatusText(call.status)};
}

bool NodeAnswered(std::int32_t status) {
  switch (status) {
    case link::kTimeout:
    case link::kUnreachable:
    case link::kBroken:
    case link::kGatewayNoResponse:
      return false;
    default:
      return true;
  }
}

kz3qt::NodeListModel MakeNodeListModel(const std::string& registryPath,
                                       const std::string& registryHint, int timeoutMs,
                                       BlockingCallRunner runner) {
  kz3qt::NodeListModel model;
  model.registry = registryPath;
  model.loadList = [timeoutMs](const std::string& path, const kz3qt::NodeProgress& progress,
                               std::string& error) {
    std::vector<kz3qt::NodeRow> rows;
    const NodeList list = LoadNodes(path);
    if (!list.error.empty()) {
      error = list.error;
      return rows;
    }
    std::vector<link::NodeAddress> addresses;
    for (const ListedNode& node : list.nodes) {
      std::string why;
      // LoadNodes has checked every URL already.
      addresses.push_back(link::ParseNodeUrl(node.url, why).value_or(link::NodeAddress{}));
    }
    const auto answers = AskNodes(addresses, timeoutMs, kJobs, Counted(progress));
    for (std::size_t i = 0; i < answers.size(); ++i)
      rows.push_back(RowOf(list.nodes[i].url, list.nodes[i].label, addresses[i], answers[i]));
    return rows;
  };
  model.scan = [timeoutMs](const std::string& server, int first, int last,
                           const kz3qt::NodeProgress& progress, std::string& error) {
    std::vector<kz3qt::NodeRow> rows;
    const std::optional<link::NodeAddress> address = link::ParseServerUrl(server, error);
    if (!address) return rows;
    if (first < link::kFirstUnit || last > link::kLastUnit || first > last) {
      error = "scan needs units within 1-247";
      return rows;
    }
    ScanRequest request;
    request.server = *address;
    request.firstUnit = first;
    request.lastUnit = last;
    request.timeoutMs = timeoutMs;
    request.jobs = kJobs;
    for (const ScannedNode& node : ScanUnits(request, Counted(progress))) {
      std::string why;
      rows.push_back(
          RowOf(node.url, {}, link::ParseNodeUrl(node.url, why).value_or(*address), node));
    }
    return rows;
  };
  model.openNode = [registryPath, registryHint, timeoutMs, runner](
                       const std::string& url, const kz3qt::HostCallWatch& watch) {
    std::string why;
    const std::optional<link::NodeAddress> address = link::ParseNodeUrl(url, why);
    if (!address) return why;
    // Asked off the UI thread first: a node that does not answer costs its timeout under the
    // busy note, not a window that looks dead.
    std::optional<ScannedNode> answer;
    runner([&] { answer = AskUnit(*address, timeoutMs); }, 2 * timeoutMs);
    if (!answer) return url + " does not answer";
    NodeOptions options;
    options.url = url;
    options.timeoutMs = timeoutMs;
    HostSession session(registryPath, registryHint, options);
    if (!session.Ok()) return session.Error();
    session.Link().SetCallRunner(runner);
    // The plug-in reports no failure itself: the window learns of each call here, as it returns.
    if (watch)
      session.Site().SetObserver(
          [&watch](const SiteCall& call) { watch(HostCallOf(call), NodeAnswered(call.status)); });
    session.Run();
    session.Site().SetObserver(nullptr);
    session.Link().SetCallRunner(nullptr);
    return std::string();
  };
  return model;
}

}  // namespace kz3
