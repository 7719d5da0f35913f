#include "host/snapshot/SnapshotModel.h"

#include <sstream>

#include "host/session/HostSession.h"
#include "host/snapshot/Snapshot.h"
#include "host/snapshot/SnapshotDiff.h"

namespace kz3 {

namespace {

// The lines a snapshot command printed, out and err in the order written, without the program's
// name that starts its error lines.
kz3qt::SnapshotOutcome OutcomeOf(int status, const std::string& printed) {
  kz3qt::SnapshotOutcome outcome{status == 0, {}};
  std::istringstream lines(printed);
  const std::string prefix = "kz3-host: ";
  for (std::string line; std::getline(lines, line);)
    outcome.lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
  return outcome;
}

}  // namespace

kz3qt::SnapshotModel MakeSnapshotModel(HostSession& session) {
  kz3qt::SnapshotModel model;
  model.save = [&session](const std::string& path) {
    std::ostringstream printed;
    const int status = SaveSnapshot(session.Link(), path, printed, printed);
    return OutcomeOf(status, printed.str());
  };
  model.restore = [&session](const std::string& path, bool dryRun) {
    std::ostringstream printed;
    const int status = RestoreSnapshot(session.Link(), path, dryRun, printed, printed);
    return OutcomeOf(status, printed.str());
  };
  model.compare = [&session](const std::string& path, std::string& error) {
    std::vector<kz3qt::SnapshotDiffRow> rows;
    const std::optional<Snapshot> node = ReadSnapshot(session.Link(), error);
    const std::optional<Snapshot> file = node ? LoadSnapshot(path, error) : std::nullopt;
    if (!file) return rows;
    DiffRequest request{"", "", session.RegistryPath(), session.RegistryHint(), {}};
    if (const std::string module = session.ModulePath(); !module.empty())
      request.options.modulePath = module;
    std::vector<DiffRow> diff;
    if (DiffSnapshots(request, *node, *file, diff, error) == 2) return rows;
    for (const DiffRow& row : diff) rows.push_back({row.page, row.label, row.a, row.b});
    return rows;
  };
  return model;
}

}  // namespace kz3
