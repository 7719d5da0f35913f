// set-clock: a node's clock set from this machine's time through the "Set time / date" page,
// its drift before told; on one node or every node of a list.
#include "host/cli/CommonOptions.h"
#include "host/cli/FieldPrinter.h"
#include "host/cli/FieldRun.h"
#include "host/cli/FleetRun.h"
#include "host/cli/Printer.h"
#include "host/sheet/NodeClock.h"

namespace kz3 {
namespace {

// Without --nodes one job goes to ClockOne and its status is returned as it is. With a list,
// RunFieldBatch does the nodes and fills outcome, from which the drifts are then printed and
// summed up.
int SetClock(const CommandLine& cl, Invocation& run) {
  if (cl.many.nodes.empty()) {
    JobContext context = ContextOf(run);
    return ClockOne(NodeJobOf(cl, NodeJob::Kind::kSetClock), context);
  }
  NodeJob job;
  job.kind = NodeJob::Kind::kSetClock;
  job.dryRun = cl.dryRun;
  // The commissioning log wants each node's drift beside its verdict.
  const ReportColumn drift{"drift_s",
                           [](const NodeResult& r) -> std::optional<std::string> {
                             // A node without a report, or whose clock was not read, gives no
                             // value, which is not the same as a drift of 0.
                             if (!r.report || !r.report->driftS) return std::nullopt;
                             return std::to_string(*r.report->driftS);
                           },
                           true};
  BatchOutcome outcome;
  const int status = RunFieldBatch(cl, job, run, outcome, {drift});
  // Without results there is nothing to sum up, and the status alone tells how the batch ended.
  if (outcome.results.empty()) return status;
  run.out << (cl.dryRun ? "\neach node's clock (nothing sent):\n" : "\neach node's clock:\n");
  // Keeps its sign while sizes are compared: drifts of 3, -7 and 5 leave -7, so the last line also
  // tells the direction. Of two equal sizes the first stays.
  std::int64_t largest = 0;
  std::size_t off = 0;
  for (const NodeResult& r : outcome.results) {
    PrintNodeBlock(r, VerdictName(r.verdict), r.changes, run.out);
    // A node without a drift still gets its block above and counts in the total below, but neither
    // in off nor in largest.
    if (!r.report || !r.report->driftS) continue;
    const std::int64_t drift = *r.report->driftS;
    // A drift of exactly kClockSlackS either way is not counted as off.
    if (drift > kClockSlackS || drift < -kClockSlackS) ++off;
    if ((drift < 0 ? -drift : drift) > (largest < 0 ? -largest : largest)) largest = drift;
  }
  run.out << off << " of " << outcome.results.size() << " clocks were more than " << kClockSlackS
          << " s off; the largest drift " << DriftText(largest) << "\n";
  // The batch's verdicts alone decide the status; the drifts counted above do not change it.
  return status;
}

// The check runs after the whole line is parsed, so --node and --nodes may come in either order.
std::string CheckClock(CommandLine& cl) {
  return CheckOneOrMany(cl);
}

}  // namespace

// The options write straight into p.cl, where SetClock reads them; --dry-run reaches the batch
// through job.dryRun, which SetClock copies from it.
void AddClockCommand(CommandParse& p, CLI::App& app) {
  CommandLine& cl = p.cl;
  CLI::App& clock = p.Command(
      app,
      {"set-clock",
       {"kz3-host set-clock [--node URL|--nodes FILE|RANGE-URL] [--dry-run]",
        "                                               the node's clock set from this machine's"},
       R"(set-clock reads the node's clock on the "Set time / date" page against this machine's time as
         the page shows it, and prints the drift (the node's minus this machine's); then sends
         this machine's time with the page's own "Send current PC time to node" and reads the
         node's clock back through a sheet opened afresh: more than 2 s off fails the node.
         --dry-run reads and prints the drift only. --nodes sets every node of the list as
         batch runs a script (progress, -j, --report, --node-timeout), then prints each node's
         drift and how many were off; the report has each node's drift in seconds last
         (drift_s, empty when not read). Exit status 0 when every clock reads back set, 1
         otherwise, 2 on bad usage or a node that cannot be reached (--node).)",
       nullptr,
       CheckClock,
       SetClock});
  p.Flag(clock, "--dry-run", cl.dryRun, "read the drift, send nothing");
  AddNodeOptions(p, clock);
  AddModuleOption(p, clock);
  AddManyNodeOptions(p, clock);
}

}  // namespace kz3
