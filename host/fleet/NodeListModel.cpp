#include "host/fleet/NodeListModel.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>

#include "common/TextForms.h"
#include "host/fleet/Batch.h"
#include "host/fleet/NodeList.h"
#include "host/fleet/Scan.h"
#include "host/fleet/Worker.h"
#include "host/session/HostSession.h"
#include "host/session/StopSignals.h"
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

// The field runs of one window: what every job is given (registry, timeout), and a stop asked
// for.
struct FieldRunner {
  std::string program;
  NodeJob base;
  std::atomic<bool> stop{false};

  // One job on the simulated node, in a worker of its own. The window's calls come on threads
  // that end, and a worker ends with the thread that started it: none is kept between calls.
  JobRun OnSimulatedNode(NodeJob job) const {
    job.url = "sim";
    std::optional<Worker> worker;
    return RunJob(worker, program, job, 60);
  }

  // Every node's job, as batch runs them.
  Result<BatchOutcome> Batch(const std::vector<kz3qt::NodeRow>& nodes, NodeJob job,
                             const kz3qt::NodeProgress& progress) {
    BatchRequest request;
    request.program = program;
    request.job = std::move(job);
    for (const kz3qt::NodeRow& node : nodes) request.nodes.push_back({node.url, node.label});
    // A stop asked for before the batch held its StopSignals is passed on at the first node done.
    return RunChildren(request, [&](const BatchProgress& p) {
      if (stop && StopSignals::Requested() == 0) StopSignals::Request(SIGINT);
      if (progress) progress(static_cast<int>(p.done), static_cast<int>(p.total));
    });
  }

  kz3qt::FieldRunResult Results(const Result<BatchOutcome>& outcome,
                                const std::vector<std::string>& fields) const {
    kz3qt::FieldRunResult run;
    if (!outcome) {
      run.error = outcome.Failure().message;
      return run;
    }
    for (const NodeResult& r : outcome->results) run.nodes.push_back(FieldResultOf(r, fields));
    run.stopped = outcome->stoppedBy != 0;
    return run;
  }
};

// Why a job on the simulated node gave nothing to go on: its report's words, else its worker's.
std::string WhyNot(const JobRun& run, const std::string& what) {
  std::string why = run.end ? run.end->report.message : run.why;
  if (why.empty()) why = OneLine(run.errors.substr(0, run.errors.find('\n')));
  return why.empty() ? what + " failed" : why;
}

void AddFieldRuns(kz3qt::NodeListModel& model, const std::string& program, NodeJob base) {
  const auto runner = std::make_shared<FieldRunner>();
  runner->program = program;
  runner->base = std::move(base);
  model.listFields = [runner](std::string& error) {
    std::vector<kz3qt::FieldColumn> columns;
    NodeJob job = runner->base;
    job.kind = NodeJob::Kind::kListFields;
    const JobRun run = runner->OnSimulatedNode(job);
    if (!run.end || run.end->status != kExitOk) {
      error = WhyNot(run, "listing the fields");
      return columns;
    }
    for (const ReportedField& f : run.end->report.fields) columns.push_back({f.name, f.unit});
    return columns;
  };
  model.getFields = [runner](const std::vector<kz3qt::NodeRow>& nodes,
                             const std::vector<std::string>& fields,
                             const kz3qt::NodeProgress& progress) {
    runner->stop = false;
    NodeJob job = runner->base;
    job.kind = NodeJob::Kind::kReadFields;
    job.fields = fields;
    return runner->Results(runner->Batch(nodes, job, progress), fields);
  };
  model.setFields = [runner](const std::vector<kz3qt::NodeRow>& nodes,
                             const std::vector<std::string>& assignments, bool asShown, bool dryRun,
                             const kz3qt::NodeProgress& progress) {
    runner->stop = false;
    NodeJob job = runner->base;
    job.kind = NodeJob::Kind::kWriteFields;
    job.asShown = asShown;
    Result<std::vector<std::pair<std::string, std::string>>> split =
        SplitAssignments(assignments);
    if (!split) return kz3qt::FieldRunResult{{}, split.Failure().message, false};
    job.assignments = std::move(*split);
    // As set over a list: the values are checked on a simulated node first, and one the page
    // would show otherwise than typed (or a field that cannot be set) stops it before any node.
    NodeJob check = job;
    check.dryRun = true;
    const JobRun checked = runner->OnSimulatedNode(check);
    if (!checked.end || checked.end->status == kExitUsage)
      return kz3qt::FieldRunResult{{}, WhyNot(checked, "checking the values"), false};
    job.dryRun = dryRun;
    if (runner->stop) return kz3qt::FieldRunResult{{}, {}, true};
    return runner->Results(runner->Batch(nodes, job, progress), {});
  };
  model.stopFields = [runner] {
    runner->stop = true;
    StopSignals::Request(SIGINT);
  };
}

}  // namespace

kz3qt::NodeFieldResult FieldResultOf(const NodeResult& result,
                                     const std::vector<std::string>& fields) {
  kz3qt::NodeFieldResult node{result.node.url, VerdictName(result.verdict), result.Passed(),
                              result.message,  {},
                              result.changes};
  const std::string verdict = result.message.empty()
                                  ? std::string(VerdictName(result.verdict))
                                  : VerdictName(result.verdict) + std::string(": ") + result.message;
  for (const std::string& name : fields) {
    // A field the run did not tell of is empty, with the node's verdict as the reason.
    kz3qt::FieldCell cell{"", verdict};
    if (result.report)
      for (const ReportedField& f : result.report->fields)
        if (f.name == name)
          cell = f.error.empty() ? kz3qt::FieldCell{f.text, ""} : kz3qt::FieldCell{"", f.error};
    node.cells.push_back(cell);
  }
  return node;
}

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
                                       BlockingCallRunner runner, const std::string& program) {
  kz3qt::NodeListModel model;
  model.registry = registryPath;
  NodeJob base;
  base.registry = registryPath;
  base.timeoutMs = timeoutMs;
  AddFieldRuns(model, program, base);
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
    request.servers = {*address};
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
