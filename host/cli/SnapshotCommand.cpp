// snapshot save|restore|diff: a node's settings kept in a file, put back, compared; and the
// same for every node of a list.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "common/TimeText.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/FleetRun.h"
#include "host/cli/Printer.h"
#include "host/fleet/Batch.h"
#include "host/jobs/NodeWork.h"
#include "host/snapshot/Snapshot.h"
#include "host/snapshot/SnapshotDiff.h"

namespace kz3 {
namespace {

// A run's own folder in DIR, named by its local time (a second in the same second gets "-2").
std::string MakeRunFolder(const std::string& dir, std::string& name) {
  // time() counts seconds and the stamp is made from milliseconds, hence the factor of 1000.
  const std::string stamp = LocalFileStamp(static_cast<std::int64_t>(std::time(nullptr)) * 1000);
  // mkdir is itself the test for a free name, so two runs started in the same second cannot both
  // take one folder. The names tried are the bare stamp, then "-2" up to "-99"; after that the
  // last EEXIST is reported.
  for (int n = 1; n < 100; ++n) {
    name = stamp + (n > 1 ? "-" + std::to_string(n) : "");
    if (::mkdir((dir + "/" + name).c_str(), 0777) == 0) return {};
    // Only a name already taken is worth another try; a missing right or a full disk would fail
    // the same way under the next name.
    if (errno != EEXIST) break;
  }
  return dir + "/" + name + ": cannot make the folder (" + std::strerror(errno) + ")";
}

// DIR/latest names the run's folder, replaced in one step; a folder no snapshot was saved into
// is removed instead and latest stays as it was.
void KeepRun(const std::string& dir, const std::string& name, std::ostream& err) {
  const std::string folder = dir + "/" + name;
  // rmdir succeeds on an empty folder only, so it serves as the test for "nothing was saved" and
  // as the clean-up at once. When it fails, the folder holds something and latest is moved to it.
  if (::rmdir(folder.c_str()) == 0) return;
  // symlink cannot replace an existing name, so the link is made under a temporary one and renamed
  // over latest. A reader sees the old run or the new one, never a moment without latest. A
  // temporary link left by a run that broke off is removed first, or symlink would fail on it.
  const std::string link = dir + "/latest", temporary = dir + "/.latest.new";
  ::unlink(temporary.c_str());
  // The link holds the bare folder name, which is resolved relative to DIR, so it still works
  // after DIR is moved. A failure here is only reported: the snapshots are already saved and the
  // run's status stays as it was.
  if (::symlink(name.c_str(), temporary.c_str()) != 0 ||
      ::rename(temporary.c_str(), link.c_str()) != 0)
    err << "kz3-host: " << link << ": cannot point it at " << name << " (" << std::strerror(errno)
        << ")\n";
}

// The folder a restore takes its snapshots from: --from NAME, else DIR/latest, else DIR itself
// (snapshots saved straight into DIR). Empty after one line on err.
std::string RestoreFolder(const CommandLine& cl, const std::string& dir, std::ostream& err) {
  // stat follows symbolic links, so latest counts as a folder when the folder it points to is
  // there.
  struct stat info {};
  if (!cl.from.empty()) {
    const std::string folder = dir + "/" + cl.from;
    // A folder named by --from must exist; there is no falling back to latest or DIR, which could
    // restore settings from another run than the one asked for.
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      err << "kz3-host: " << folder << ": no such folder\n";
      return {};
    }
    return folder;
  }
  // A latest that is missing, or that points at a folder since removed, makes the restore read
  // from DIR itself.
  if (::stat((dir + "/latest").c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return dir + "/latest";
  return dir;
}

// snapshot save|restore --nodes LIST DIR: each node's snapshot save or restore in a child, its
// file named by the node's label or unit. A save goes into a folder of its own in DIR.
int ManySnapshots(const CommandLine& cl, std::ostream& out, std::ostream& err) {
  // The request is filled in steps: nodes and batch options from the command line, then the job,
  // then one file for each node. Everything that can be refused is refused before RunBatch starts,
  // so a bad list or folder touches no node.
  BatchRequest request;
  if (!ManyNodeRequest(cl, request, err)) return kExitUsage;
  request.job.kind =
      cl.argument == "save" ? NodeJob::Kind::kSnapshotSave : NodeJob::Kind::kSnapshotRestore;
  request.job.dryRun = cl.dryRun;
  const std::string& dir = cl.files[0];
  const bool save = cl.argument == "save";
  // A DIR that is already there is fine for a save. EEXIST also comes back when the name belongs
  // to an ordinary file, which the stat below sorts out.
  if (save && ::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    err << "kz3-host: " << dir << ": cannot make the folder (" << std::strerror(errno) << ")\n";
    return kExitUsage;
  }
  struct stat info {};
  // This covers both actions: a restore never makes DIR, and a save needs it to be a folder before
  // a run folder can go into it.
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    err << "kz3-host: " << dir << ": no such folder\n";
    return kExitUsage;
  }
  std::string run, folder;
  if (save) {
    // The run's bare name is kept apart from the full path because KeepRun needs it as the link's
    // target.
    if (std::string error = MakeRunFolder(dir, run); !error.empty()) {
      err << "kz3-host: " << error << "\n";
      return kExitUsage;
    }
    folder = dir + "/" + run;
    out << "saving into " << folder << "\n";
  } else {
    folder = RestoreFolder(cl, dir, err);
    if (folder.empty()) return kExitUsage;
  }
  // Two nodes of one name would share a file: one node's snapshot lost, or restored onto both.
  std::map<std::string, std::string> urlOf;
  // The files are pushed in the order of request.nodes, so the two lists match index by index.
  // Different labels can still clash: by the naming rule in the help, "a/b" and "a_b" both become
  // a_b.snap.
  for (const ListedNode& node : request.nodes) {
    std::string file = folder + "/" + SnapshotFileName(node);
    // emplace leaves an existing entry alone, so on a clash at->second is the URL of the earlier
    // node and the message can name both. The map keeps its own copy of the path, which leaves
    // file free to be moved into the request below.
    if (const auto [at, added] = urlOf.emplace(file, node.url); !added) {
      err << "kz3-host: " << at->second << " and " << node.url << " would share " << file
          << "; give them labels of their own in " << cl.many.nodes << "\n";
      // No child has run yet, so the new run folder is still empty and rmdir can take it away
      // again.
      if (save) ::rmdir(folder.c_str());
      return kExitUsage;
    }
    request.files.push_back(std::move(file));
  }
  // A partly failed save still counts as a run that ended, since the nodes that passed have their
  // snapshots. If none has, KeepRun finds the folder empty and removes it.
  const int status = RunBatch(request, out, err);
  // An interrupted run's snapshots stay in their folder; latest names only a run that ended.
  if (save && (status == kExitOk || status == kExitFailed)) KeepRun(dir, run, err);
  return status;
}

}  // namespace

namespace {

// Three ways through: a node list goes to the batch, diff to the simulated comparison, and a
// single save or restore runs in this process. The files are indexed without a check, so this
// relies on SnapshotArguments having settled their number: two for diff, one otherwise.
int SnapshotCommand(const CommandLine& cl, Invocation& run) {
  if (!cl.many.nodes.empty()) return ManySnapshots(cl, run.out, run.err);
  if (cl.argument == "diff")
    return DiffSnapshots({cl.files[0], cl.files[1], run.registryPath, run.registryHint, cl.node},
                         run.out, run.err);
  JobContext context = ContextOf(run);
  // With diff handled above and other words refused by SnapshotArguments, an action that is not
  // save can only be restore.
  return SnapshotOne(NodeJobOf(cl,
                               cl.argument == "save" ? NodeJob::Kind::kSnapshotSave
                                                     : NodeJob::Kind::kSnapshotRestore,
                               cl.files[0]),
                     context);
}

// snapshot's action and files.
std::string SnapshotArguments(const CommandLine& cl) {
  // The action decides how many files are right, so it is looked at first. Each of these checks
  // returns an empty string for "nothing wrong" and one line otherwise.
  if (cl.command != "snapshot") return {};
  if (cl.argument == "diff") {
    if (cl.files.size() != 2) return "\"snapshot diff\" needs A and B";
    // "sim" is taken as the sign that no --node was given, so an explicit --node sim passes as
    // well.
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
    // The timeout is compared with that of a freshly made ManyNodes, so a --node-timeout equal to
    // the default goes unnoticed without --nodes, and a changed default needs no edit here.
    if (!cl.many.report.empty() || cl.many.jobs || cl.many.nodeTimeoutS != ManyNodes{}.nodeTimeoutS)
      return "-j, --report and --node-timeout are for \"snapshot save|restore --nodes\"";
    if (!cl.from.empty()) return "--from is for \"snapshot restore --nodes\"";
    return {};
  }
  if (cl.argument == "diff") return "\"snapshot diff\" takes no --nodes";
  if (!cl.from.empty() && cl.argument != "restore") return "--from is for \"snapshot restore\"";
  // RestoreFolder joins the name to DIR with a slash, so it has to be a single path component.
  // "2024-03-04T09-00-00" passes; "runs/a", "." and ".." are refused, as they would lead to DIR
  // itself or elsewhere. No --from at all passes too.
  if (cl.from.find('/') != std::string::npos || cl.from == "." || cl.from == "..")
    return "--from takes a folder's name in DIR, not a path";
  if (cl.node.statePath || cl.node.url != "sim")
    return "\"snapshot " + cl.argument + " --nodes\" takes no --node or --state";
  return {};
}

// The first complaint wins. The action and its files are checked before the node options, so a
// mistyped action is reported as such and not as a fault in some other option. The report's path
// matters with a node list only; without one, ManySnapshotArguments refuses --report altogether.
std::string CheckSnapshot(CommandLine& cl) {
  if (std::string error = SnapshotArguments(cl); !error.empty()) return error;
  if (std::string error = CheckNode(cl); !error.empty()) return error;
  if (!cl.many.nodes.empty())
    if (std::string error = CheckReport(cl.many.report); !error.empty()) return error;
  return ManySnapshotArguments(cl);
}

}  // namespace

// Ties the command's help, its check and its run together, then binds the options to fields of
// p.cl. Parsing writes through those references after this function has returned, so p has to
// outlive the parse.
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
        "kz3-host snapshot restore --nodes FILE|RANGE-URL DIR [--from NAME] [-j N] [--report "
        "FILE] [--node-timeout S] [--timeout MS] [--dry-run]",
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
         and prints one line a value written, then each change as the sheet shows it
         ("changed PAGE: LABEL: "OLD" -> "NEW"", or "no change"). Exit 1 names every value
         whose write or check failed (the others are still written). --dry-run prints what it
         would write and change and writes nothing. Live values, commands and the name are
         never written. A restore of a modbus:// node holds the node's lock: a node another
         run on this machine holds is refused (exit 2).
snapshot save|restore --nodes runs snapshot save or restore on every node of the list, as
         batch does (progress, results, -j, --report, --node-timeout), LABEL.snap being each
         node's FILE: its label with '/' and control bytes as '_' and no leading '.', or
         HOST_PORT_UNIT for a node without one. save makes DIR if need be and saves into a
         folder of its own, DIR/YYYY-MM-DDTHH-MM-SS, then points DIR/latest at it; no earlier
         run is touched. restore takes DIR/latest, --from NAME for DIR/NAME, or DIR itself when
         it has no latest; it prints each node's changes (or "no change"). A node without a
         file there fails. Exit status 0 when every node passed, 1 otherwise, 2 on bad usage,
         130 when stopped by Ctrl-C (the report still written, "not run" for the rest).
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
  // ACTION and FILES are positional and taken in the order they are added here: the first word is
  // the action and the rest are files.
  snapshot.add_option("ACTION", cl.argument, "what to do with the snapshot")
      ->type_name("save|restore|diff");
  snapshot.add_option("FILES", cl.files, "FILE, DIR with --nodes, or diff's A and B")
      ->type_name("FILE");
  p.Flag(snapshot, "--dry-run", cl.dryRun, "restore: say what would be written, write nothing");
  // The lambda captures the field of p.cl that this reference stands for, not a local copy, so it
  // stays valid after the return.
  std::string& from = cl.from;
  p.Value(snapshot, "--from", "NAME", "restore --nodes: the run folder in DIR (default latest)",
          [&from](const std::string& v) { from = v; });
  AddNodeOptions(p, snapshot);
  AddModuleOption(p, snapshot);
  AddManyNodeOptions(p, snapshot);
}

}  // namespace kz3
