// compare: nodes against their backups (or one reference snapshot), in the sheet's words.
#include <sys/stat.h>

#include <map>

#include "common/QuotedText.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/FieldPrinter.h"
#include "host/cli/FieldRun.h"
#include "host/cli/FleetRun.h"
#include "host/cli/Printer.h"
#include "host/snapshot/SnapshotDiff.h"

namespace kz3 {
namespace {

// A path that cannot be stat'ed counts as no folder, so CompareMany takes a missing REFERENCE for
// a single snapshot file. stat follows links, so a link to a directory is a folder too.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

namespace {

// Runs the comparison as a batch, then prints a block for each result, the totals and an index
// from field to nodes. An empty names means that no --field was given.
int CompareMany(const CommandLine& cl, Invocation& run, const std::vector<std::string>& names) {
  BatchRequest request;
  // This comes before the job is filled in: ManyNodeRequest replaces request.job as a whole, and a
  // kind or fields set earlier would be lost.
  if (!ManyNodeRequest(cl, request, run.err)) return kExitUsage;
  request.job.kind = NodeJob::Kind::kCompare;
  request.job.fields = names;
  if (IsFolder(cl.argument)) {
    // A folder of snapshot save --nodes: its latest run, else the folder itself.
    const std::string folder =
        IsFolder(cl.argument + "/latest") ? cl.argument + "/latest" : cl.argument;
    // One path a node, pushed in the order of request.nodes, so both lists share their indexes.
    // With REFERENCE "backup" and a folder backup/latest, each path is "backup/latest/" and the
    // node's snapshot name.
    for (const ListedNode& node : request.nodes)
      request.files.push_back(folder + "/" + SnapshotFileName(node));
  } else {
    request.job.file = cl.argument;
  }
  BatchOutcome outcome;
  const int status = RunBatch(request, run.out, run.err, &outcome);
  // Without results there is nothing to sum up, and the batch's own status stands.
  if (outcome.results.empty()) return status;
  std::map<std::string, std::vector<std::string>> nodesOf;  // field -> the nodes differing in it
  std::size_t differ = 0, unknown = 0;
  run.out << "\n";
  for (const NodeResult& r : outcome.results) {
    // Each result falls in one of three groups: passed, differing, or unknown for any other
    // verdict. A differing node is kept out of unknown, since unknown changes the exit status.
    const bool differs = r.verdict == Verdict::kDiffers;
    differ += differs;
    unknown += !r.Passed() && !differs;
    // A copy, so that its message can be cleared below while outcome stays as it was.
    NodeResult shown = r;
    std::string verdict = r.Passed() ? "same" : VerdictName(r.verdict);
    if (differs) {
      verdict = "differs in " + std::to_string(r.changes.size()) +
                (r.changes.size() == 1 ? " field" : " fields");
      // PrintNodeBlock adds the message of a node that did not pass; here the count of fields
      // already says it.
      shown.message.clear();
    }
    PrintNodeBlock(shown, verdict, r.changes, run.out);
    // A node without a report adds nothing to the index, though it still has its block.
    if (r.report)
      for (const Difference& d : r.report->differences)
        nodesOf[d.field].push_back(
            r.node.label.empty() ? r.node.url : r.node.label);
  }
  run.out << "\n" << differ << " of " << outcome.results.size() << " nodes differ";
  if (unknown) run.out << ", " << unknown << " could not be compared";
  run.out << "\n";
  // Labels hold spaces: a comma between them, and a long list cut short (the blocks above are
  // whole).
  constexpr std::size_t kNamed = 8;
  // The map gives the fields in sorted order, the nodes of each in the order of the results. A
  // field that differs on 11 nodes shows 8 names, then "and 3 more".
  for (const auto& [field, nodes] : nodesOf) {
    run.out << "  " << field << " (" << nodes.size() << (nodes.size() == 1 ? " node" : " nodes")
            << "): ";
    for (std::size_t i = 0; i < nodes.size() && i < kNamed; ++i)
      run.out << (i ? ", " : "") << TerminalText(nodes[i]);
    if (nodes.size() > kNamed) run.out << " and " << nodes.size() - kNamed << " more";
    run.out << "\n";
  }
  // The order decides: an interrupted run first, then a node that could not be compared, then
  // differences. With 3 nodes differing and 1 not reached the status is kExitUsage, not
  // kExitFailed.
  if (status == kExitInterrupted || unknown)
    return status == kExitInterrupted ? status : kExitUsage;
  return differ ? kExitFailed : kExitOk;
}

// The --field names are resolved on a simulated node's sheet first, so an unknown name ends the
// command before a listed node is asked.
int Compare(const CommandLine& cl, Invocation& run) {
  std::vector<std::string> names;
  if (!cl.compare.fields.empty()) {
    const Result<std::vector<FieldInfo>> fields = SimulatedFields(cl, run);
    if (!fields) return PrintError(fields.Failure(), run.err);
    const Result<std::vector<std::string>> full = FullNames(*fields, cl.compare.fields);
    if (!full) return PrintError(full.Failure(), run.err);
    names = *full;
  }
  if (!cl.many.nodes.empty()) return CompareMany(cl, run, names);
  JobContext context = ContextOf(run);
  return CompareOne(NodeJobOf(cl, NodeJob::Kind::kCompare, cl.argument), context, names);
}

// The URL "sim" without a state file means there is no node worth comparing; a simulated node with
// --state is accepted.
std::string CheckCompare(CommandLine& cl) {
  if (cl.many.nodes.empty() && cl.node.url == "sim" && !cl.node.statePath)
    return "\"compare\" needs --nodes FILE|RANGE-URL or --node URL";
  return CheckOneOrMany(cl);
}

}  // namespace

void AddCompareCommand(CommandParse& p, CLI::App& app) {
  CommandLine& cl = p.cl;
  CLI::App& compare = p.Command(
      app,
      {"compare",
       {"kz3-host compare DIR|FILE.snap --nodes FILE|RANGE-URL [--field F]... [-j N] [--report "
        "FILE]",
        "kz3-host compare FILE.snap --node URL [--field F]...",
        "                                               nodes against their backups, in the "
        "sheet's words"},
       R"(compare  compares every node of the list with its snapshot in DIR (as snapshot save --nodes
         names it: DIR/latest when there is one, else DIR), or with one reference snapshot
         FILE.snap (a room commissioned as the model for the floor), as snapshot diff does:
         one block a node, each difference as PAGE: LABEL (UNIT): "SNAPSHOT" -> "NODE", then
         how many nodes differ and, for each field, which nodes. --field F (repeatable, named as
         get takes it) compares those fields only. The nodes run as batch runs a script. Exit
         status 0 when no node differs, 1 when some do, 2 when a node could not be compared
         (not reached, no snapshot) or on bad usage.)",
       "DIR or FILE.snap",
       CheckCompare,
       Compare});
  compare.add_option("REFERENCE", cl.argument, "DIR of snapshots, or one FILE.snap")
      ->type_name("DIR|FILE");
  compare.add_option("--field", cl.compare.fields, "compare this field only (repeatable)")
      ->type_name("FIELD")
      ->allow_extra_args(false);  // one field a --field: what follows is REFERENCE
  AddNodeOptions(p, compare);
  AddModuleOption(p, compare);
  AddManyNodeOptions(p, compare);
}

}  // namespace kz3
