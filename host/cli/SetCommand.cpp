// set: fields by name typed into their pages and written with each page's own Write, then read
// back; on one node or every node of a list.
#include <sstream>

#include "host/cli/CommonOptions.h"
#include "host/cli/FieldPrinter.h"
#include "host/cli/FieldRun.h"
#include "host/cli/FleetRun.h"
#include "host/cli/Printer.h"

namespace kz3 {

namespace {

// Works in stages, each ending the command with its own error: the field list, the split of
// FIELD=VALUE, then the check of names and values against the list. Only after that does it go on
// to one node or to many.
int Set(const CommandLine& cl, Invocation& run) {
  const Result<std::vector<FieldInfo>> fields = SimulatedFields(cl, run);
  if (!fields) return PrintError(fields.Failure(), run.err);
  const Result<std::vector<std::pair<std::string, std::string>>> pairs =
      SplitAssignments(cl.set.assignments);
  if (!pairs) return PrintError(pairs.Failure(), run.err);
  const Result<std::vector<FieldAssignment>> assignments = Assignments(*fields, *pairs);
  if (!assignments) return PrintError(assignments.Failure(), run.err);
  JobContext context = ContextOf(run);
  // Without a node list the command ends here with the single node's status, and none of the batch
  // steps below run.
  if (cl.many.nodes.empty())
    return WriteFieldsOne(NodeJobOf(cl, NodeJob::Kind::kWriteFields), context, *fields,
                          *assignments);
  // A value no room would show as typed is refused before any room is touched. Whether a page
  // takes a value may hang on the room's other settings: each room checks on its own.
  std::ostringstream notes;
  // The notes are collected rather than printed at once, so a refusal below shows its error
  // without them.
  const Result<std::vector<std::string>> wanted =
      Wanted(NodeJobOf(cl, NodeJob::Kind::kWriteFields), context, *fields, *assignments,
             nullptr, notes);
  // Only a usage failure stops the batch. Any other failure on the simulated node is passed over,
  // because a node with other settings may still take the value.
  if (!wanted && wanted.Failure().exitStatus == kExitUsage)
    return PrintError(wanted.Failure(), run.err);
  run.out << notes.str();

  // This job is the pattern for the whole batch and names no node. Its assignments come from the
  // checked list, not from the text as typed.
  NodeJob job;
  job.kind = NodeJob::Kind::kWriteFields;
  for (const FieldAssignment& a : *assignments) job.assignments.emplace_back(a.name, a.value);
  job.asShown = cl.set.asShown;
  job.dryRun = cl.dryRun;
  BatchOutcome outcome;
  const int status = RunFieldBatch(cl, job, run, outcome);
  // A batch that ended before it had any result prints no heading, which would otherwise stand
  // over nothing.
  if (!outcome.results.empty())
    run.out << (cl.dryRun ? "\nwhat each node would change (nothing written):\n"
                          : "\nwhat each node changed:\n");
  // Every node gets its block, whatever its verdict, so the changes of a node that failed partway
  // are shown too.
  for (const NodeResult& r : outcome.results) PrintNodeBlock(r, VerdictName(r.verdict), r.changes, run.out);
  return status;
}

// The text returned is the usage error, and an empty one lets the command run. The assignments are
// checked first, so a bare "set" is told about them before any node option.
std::string CheckSet(CommandLine& cl) {
  if (cl.set.assignments.empty()) return "\"set\" needs FIELD=VALUE";
  return CheckOneOrMany(cl);
}

}  // namespace

void AddSetCommand(CommandParse& p, CLI::App& app) {
  CommandLine& cl = p.cl;
  CLI::App& set = p.Command(
      app,
      {"set",
       {"kz3-host set FIELD=VALUE... [--node URL|--nodes FILE|RANGE-URL] [--dry-run] [--as-shown]",
        "                                               fields typed into their pages and "
        "written"},
       R"(set      types each VALUE into its field's edit (or picks the radio button whose text it is) and
         clicks the page's Write, through the plug-in, one Write a page whose fields change;
         then reads every field back through a sheet opened afresh and checks that it shows
         the value ("21" on a whole-degree field reads back "21.0"). FIELD is named as get
         takes it. First the plug-in on a simulated node shows how each value would read: one
         the page would show otherwise ("22.5" on a whole-degree field, a value the encoding
         wraps) is reported and nothing is written (exit 2), unless --as-shown writes such
         values as they would show. Then each node is checked on a simulated node holding its
         own settings: a value its page refuses there (a message box, a disabled edit) fails
         the node, nothing written. On a node, a page that cannot be read stops it before
         anything is written; a Write that fails or shows a message box fails the node with
         its words, and the pages after it are not written. --dry-run prints each field's text
         now and what it would become. --nodes sets every node of the list as batch runs a
         script (progress, -j, --report with what each node wrote, --node-timeout), then
         prints each node's changes. Exit status 0 when every node reads back as set, 1
         otherwise, 2 on bad usage or a value shown otherwise.)",
       nullptr,
       CheckSet,
       Set});
  // Nothing here marks the assignments as required; a command line without them is caught by
  // CheckSet.
  set.add_option("ASSIGNMENT", cl.set.assignments, "FIELD=VALUE")->type_name("FIELD=VALUE");
  p.Flag(set, "--dry-run", cl.dryRun, "say what would change, write nothing");
  p.Flag(set, "--as-shown", cl.set.asShown, "write values the page shows otherwise as shown");
  AddNodeOptions(p, set);
  AddModuleOption(p, set);
  // The options for many nodes stand beside those for one, and Set chooses by whether
  // cl.many.nodes is empty.
  AddManyNodeOptions(p, set);
}

}  // namespace kz3
