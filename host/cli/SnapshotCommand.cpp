// snapshot save|restore|diff: a node's settings kept in a file, put back, compared; and the
// same for every node of a list.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "host/cli/ChildResult.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/FleetRun.h"
#include "host/cli/PlainLink.h"
#include "host/cli/Printer.h"
#include "host/fleet/Batch.h"
#include "host/snapshot/Snapshot.h"
#include "host/snapshot/SnapshotDiff.h"

namespace kz3 {
namespace {

// snapshot save|restore --nodes LIST DIR: each node's snapshot save or restore in a child, its
// file named in DIR by the node's label or unit.
int ManySnapshots(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  BatchRequest request;
  request.command = {"snapshot", cl.argument};
  if (!ManyNodeRequest(cl, request, err)) return kExitUsage;
  const std::string& dir = cl.files[0];
  if (cl.argument == "save" && ::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    err << "kz3-host: " << dir << ": cannot make the folder (" << std::strerror(errno) << ")\n";
    return kExitUsage;
  }
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    err << "kz3-host: " << dir << ": no such folder\n";
    return kExitUsage;
  }
  // Two nodes of one name would share a file: one node's snapshot lost, or restored onto both.
  std::map<std::string, std::string> urlOf;
  for (const ListedNode& node : request.nodes) {
    std::string file = dir + "/" + SnapshotFileName(node);
    if (const auto [at, added] = urlOf.emplace(file, node.url); !added) {
      err << "kz3-host: " << at->second << " and " << node.url << " would share " << file << "\n";
      return kExitUsage;
    }
    request.files.push_back(std::move(file));
  }
  if (cl.dryRun) request.passedOn.push_back("--dry-run");
  return RunBatch(request, out, err);
}

int SnapshotCommand(const CommandLine& cl, Invocation& run) {
  if (!cl.many.nodes.empty()) return ManySnapshots(cl, run.out, run.err);
  if (cl.argument == "diff")
    return DiffSnapshots({cl.files[0], cl.files[1], run.registryPath, run.registryHint, cl.node},
                         run.out, run.err);
  ChildResult child(cl.resultFd, run.err);  // a batch child's report of what follows
  SimulatedNode node;
  const std::unique_ptr<NodeLink> link = PlainLink(cl, node, child.Err());
  if (!link) return child.Finish(kExitUsage);
  NodeLink& watched = child.Watch(*link);
  if (cl.argument == "save")
    return child.Finish(SaveSnapshot(watched, cl.files[0], run.out, child.Err()));
  return child.Finish(RestoreSnapshot(watched, cl.files[0], cl.dryRun, run.out, child.Err()));
}

// snapshot's action and files.
std::string SnapshotArguments(const CommandLine& cl) {
  if (cl.command != "snapshot") return {};
  if (cl.argument == "diff") {
    if (cl.files.size() != 2) return "\"snapshot diff\" needs A and B";
    if (cl.node.statePath || cl.node.url != "sim")
      return "\"snapshot diff\" takes its nodes as A and B, not --node or --state";
  } else if (cl.argument != "save" && cl.argument != "restore") {
    return "unknown snapshot action \"" + cl.argument + "\" (save, restore or diff)";
  } else if (cl.files.size() != 1) {
    return "\"snapshot " + cl.argument + "\" needs one FILE";
  }
  if (cl.dryRun && cl.argument != "restore") return "--dry-run is for \"snapshot restore\"";
  return {};
}

// snapshot save|restore --nodes: the list replaces --node and --state.
std::string ManySnapshotArguments(const CommandLine& cl) {
  if (cl.command != "snapshot") return {};
  if (cl.many.nodes.empty()) {
    if (!cl.many.report.empty() || cl.many.jobs || cl.many.nodeTimeoutS != ManyNodes{}.nodeTimeoutS)
      return "-j, --report and --node-timeout are for \"snapshot save|restore --nodes\"";
    return {};
  }
  if (cl.argument == "diff") return "\"snapshot diff\" takes no --nodes";
  if (cl.node.statePath || cl.node.url != "sim")
    return "\"snapshot " + cl.argument + " --nodes\" takes no --node or --state";
  return {};
}

std::string CheckSnapshot(CommandLine& cl) {
  if (std::string error = SnapshotArguments(cl); !error.empty()) return error;
  if (std::string error = CheckNode(cl); !error.empty()) return error;
  if (!cl.many.nodes.empty())
    if (std::string error = CheckReport(cl.many.report); !error.empty()) return error;
  return ManySnapshotArguments(cl);
}

}  // namespace

void AddSnapshotCommand(CommandParse& p, CLI::App& app) {
  CommandLine& cl = p.cl;
  CLI::App& snapshot = p.Command(
      app,
      {"snapshot",
       {"kz3-host snapshot save FILE [--node URL] [--timeout MS] [--state FILE]",
        "                                               the node's name and settings, as a state "
        "file",
        "kz3-host snapshot restore FILE [--node URL] [--timeout MS] [--state FILE] [--dry-run]",
        "                                               writes the snapshot's settings that differ",
        "kz3-host snapshot save --nodes FILE|RANGE-URL DIR [-j N] [--report FILE] [--node-timeout "
        "S] [--timeout MS]",
        "                                               one snapshot a node, into DIR",
        "kz3-host snapshot restore --nodes FILE|RANGE-URL DIR [-j N] [--report FILE] "
        "[--node-timeout S] [--timeout MS] [--dry-run]",
        "                                               each node restored from its snapshot in "
        "DIR",
        "kz3-host [--registry PATH] snapshot diff A B [--module PATH] [--timeout MS]",
        "                                               A and B (snapshot files or node URLs) as "
        "the",
        "                                               sheet shows them"},

       R"(snapshot save writes the node's program ID, URL and the local time as comments, then its name
         and every setting (by the node's own list of kinds) in the state file format, so a
         snapshot loads as a --state FILE. A read that fails is one line naming the value and
         exit 1, and no file is written (FILE is replaced whole or not at all).
snapshot restore refuses (exit 2, nothing written) a snapshot of another program ID; writes
         every setting whose bytes differ from the node's, whole, reads each back and compares,
         and prints one line a value written. Exit 1 names every value whose write or check
         failed (the others are still written). --dry-run prints what it would write and
         writes nothing. Live values, commands and the name are never written.
snapshot save|restore --nodes runs snapshot save or restore on every node of the list, as
         batch does (progress, results, -j, --report, --node-timeout), with DIR/LABEL.snap as
         each node's FILE: its label with '/' and control bytes as '_' and no leading '.', or
         HOST_PORT_UNIT for a node without one. save makes DIR if need be. A node without a
         file in DIR fails. Exit status 0 when every node passed, 1 otherwise, 2 on bad usage.
snapshot diff runs the plug-in on a simulated node loaded with the settings of A, then of B (A
         and B each a snapshot file, "sim" or modbus://HOST[:PORT]/UNIT; live values and the
         name stay at factory) and prints every field whose text differs as
           PAGE: LABEL: "TEXT IN A" -> "TEXT IN B"
         where LABEL is the group box the field comes after, and the static text nearest before
         it inside that group ("Lux setpoint / Day"; a static text right after a field is its
         unit); a run of radio buttons is one field, the checked button's text. Then each
         differing byte that no page shows: "value V offset O: AA -> BB". Exit 0 when equal,
         1 when they differ, 2 on bad input.)",
       "an action (save, restore or diff)",
       CheckSnapshot,
       SnapshotCommand});
  snapshot.add_option("ACTION", cl.argument, "what to do with the snapshot")
      ->type_name("save|restore|diff");
  snapshot.add_option("FILES", cl.files, "FILE, DIR with --nodes, or diff's A and B")
      ->type_name("FILE");
  p.Flag(snapshot, "--dry-run", cl.dryRun, "restore: say what would be written, write nothing");
  AddNodeOptions(p, snapshot);
  AddModuleOption(p, snapshot);
  AddManyNodeOptions(p, snapshot);
  AddResultFdOption(p, snapshot);
}

}  // namespace kz3
