// scan and batch: the nodes behind a gateway, and one script run on every node of a list.
#include <unistd.h>

#include "common/QuotedText.h"
#include "host/cli/CommonOptions.h"
#include "host/cli/FleetRun.h"
#include "host/cli/Printer.h"
#include "host/jobs/RunFiles.h"
#include "host/fleet/Batch.h"
#include "host/fleet/NodeList.h"
#include "host/fleet/Scan.h"
#include "link/NodeUrl.h"

namespace kz3 {
namespace {

// Fills either request.listed or request.servers, never both, since CheckScan refuses a line with
// server URLs and --nodes. The remaining settings apply to both forms.
int Scan(const CommandLine& cl, Invocation& run) {
  ScanRequest request;
  if (!cl.many.nodes.empty()) {
    NodeList list = LoadNodes(cl.many.nodes);
    if (!list.error.empty()) {
      run.err << "kz3-host: " << list.error << "\n";
      return kExitUsage;
    }
    // Notes do not stop the scan. They go to run.err, which keeps run.out for the results.
    for (const std::string& note : list.notes) run.err << "kz3-host: " << note << "\n";
    std::string why;
    for (const ListedNode& node : list.nodes)
      request.listed.push_back(*link::ParseNodeUrl(node.url, why));  // checked when loaded
    request.listName = cl.many.nodes;
  } else {
    // The results are dereferenced untested, which holds only because CheckScan has parsed the
    // same URLs before. A new way into Scan must make that check too; why is here just to fill the
    // parameter.
    std::string why;
    for (const std::string& server : cl.scan.servers)  // checked with the command line
      request.servers.push_back(*link::ParseServerUrl(server, why));
  }
  request.perGateway = cl.many.perGateway;
  request.firstUnit = cl.scan.firstUnit;
  request.lastUnit = cl.scan.lastUnit;
  request.timeoutMs = cl.node.timeoutMs;
  // Zero means that -j was not given. A scan then asks 8 at a time, where ManyNodeRequest gives
  // the other commands 4.
  request.jobs = cl.many.jobs ? cl.many.jobs : 8;
  request.savePath = cl.scan.save;
  request.force = cl.force;
  return RunScan(request, run.registryPath, run.out, run.err, ::isatty(STDOUT_FILENO) == 1);
}

int Batch(const CommandLine& cl, Invocation& run) {
  BatchRequest request;
  // A batch touches no node unless its script parses and suits a node over Modbus TCP.
  ParsedScript parsed;
  // parsed serves only this check. The job below carries the script's path, not the parsed script.
  if (std::string error = LoadScript(cl.argument, true, parsed); !error.empty()) {
    run.err << error << "\n";
    return kExitUsage;
  }
  if (!ManyNodeRequest(cl, request, run.err)) return kExitUsage;
  // Set after ManyNodeRequest, which assigns the whole job anew.
  request.job.kind = NodeJob::Kind::kScript;
  request.job.file = cl.argument;
  return RunBatch(request, run.out, run.err);
}

// Covers what spans several options and so cannot be judged while one of them is being read:
// servers against --nodes, and --units against --nodes.
std::string CheckScan(CommandLine& cl) {
  if (!cl.many.nodes.empty()) {
    if (!cl.scan.servers.empty()) return "\"scan\" takes server URLs or --nodes, not both";
    // A range is noticed by differing from the defaults of ScanOptions, so writing out the default
    // range beside --nodes passes.
    if (cl.scan.firstUnit != ScanOptions{}.firstUnit || cl.scan.lastUnit != ScanOptions{}.lastUnit)
      return "--units is for a server URL; --nodes names its units";
    return {};
  }
  if (cl.scan.servers.empty())
    return "\"scan\" needs a server URL modbus://HOST[:PORT] or --nodes";
  // The parser puts its reason in why, and the first URL that fails gives the message.
  std::string why;
  for (const std::string& server : cl.scan.servers)
    if (!link::ParseServerUrl(server, why)) return why;
  return {};
}

std::string CheckBatch(CommandLine& cl) {
  if (cl.many.nodes.empty()) return "\"batch\" needs --nodes FILE|RANGE-URL";
  return CheckReport(cl.many.report);
}

// --units A-B: units from 1 to 247.
void TakeUnits(const std::string& units, ScanOptions& scan) {
  // Without a dash, substr takes the whole text and the single number serves as both ends: "7"
  // gives 7 to 7. "10-20" splits at the first dash into 10 and 20.
  const std::size_t dash = units.find('-');
  const auto first = Decimal(units.substr(0, dash), link::kFirstUnit, link::kLastUnit);
  const auto last = dash == std::string::npos
                        ? first
                        : Decimal(units.substr(dash + 1), link::kFirstUnit, link::kLastUnit);
  // Equal ends are allowed, "20-10" is refused. The throw comes before either field is written, so
  // scan keeps its former range when the text is bad.
  if (!first || !last || *last < *first)
    throw UsageError("--units needs A-B, units from 1 to 247 with A <= B, found " +
                     ShownToken(units));
  scan.firstUnit = *first;
  scan.lastUnit = *last;
}

}  // namespace

// Declares both commands and ties their options to the one CommandLine in p. The callbacks hold
// references to it and write to it during parsing, so it must outlive app's use. Rules between
// options are left to CheckScan and CheckBatch, which need the whole line.
void AddFleetCommands(CommandParse& p, CLI::App& app) {
  CommandLine& cl = p.cl;
  CLI::App& scan = p.Command(
      app,
      {"scan",
       {"kz3-host [--registry PATH] scan modbus://HOST[:PORT]... [--units A-B] [--timeout MS] "
        "[-j N] [--per-gateway N] [--save FILE [--force]]",
        "kz3-host [--registry PATH] scan --nodes FILE|RANGE-URL [--timeout MS] [-j N] "
        "[--per-gateway N] [--save FILE [--force]]",
        "                                               the units that answer, and their plug-in"},
       R"(scan     asks units A to B (default 1-247) of each server for their program ID and name, N at
         a time (default 8) and at most --per-gateway N behind one gateway (default 1: its
         bus answers one request at a time), gateways kept busy in turn; with --nodes the
         units of a node list. It prints one line a unit that answered: URL, program ID, name,
         and the registry whose plug-in serves it (or no-plug-in); then how many answered, of
         how many asked, in how long; on a terminal a line redrawn while it asks. --save FILE
         writes them as one node list, each labelled by its name; a name several units share
         (units of several gateways named alike) gets the unit's address too, as in NAME
         (HOST:PORT/UNIT), so that every label is the node's own. A FILE already there is
         refused unless --force. Exit status 0 when it could ask, even if no unit answered; 2
         with "cannot reach HOST:PORT" when a server refuses the connection or never answers
         it (then no unit is asked).)",
       nullptr,
       CheckScan,
       Scan});
  // Not marked as required, because --nodes can take its place; CheckScan asks for one of the two.
  scan.add_option("SERVER", cl.scan.servers, "the gateways, modbus://HOST[:PORT] each")
      ->type_name("URL");
  // scan declares --nodes itself instead of calling AddManyNodeOptions, as that group also brings
  // --report and --node-timeout, which Scan does not read.
  ManyNodes& many = cl.many;
  p.Value(scan, "--nodes", "LIST", "a node list FILE or a range modbus://HOST[:PORT]/A-B",
          [&many](const std::string& v) { many.nodes = v; });
  // A bad range throws UsageError out of this callback, so it is refused during parsing, before
  // CheckScan runs.
  p.Value(scan, "--units", "A-B", "the units asked (default 1-247)",
          [&cl](const std::string& units) { TakeUnits(units, cl.scan); });
  AddTimeoutOption(p, scan);
  AddJobsOption(p, scan);
  p.Value(scan, "--save", "FILE", "the nodes that answered, as a node list",
          [&cl](const std::string& v) { cl.scan.save = v; });
  AddForceOption(p, scan);

  // Unlike scan, whose entry has null there, batch names its missing argument in the table, so
  // CheckBatch looks only at --nodes and --report.
  CLI::App& batch = p.Command(
      app,
      {"batch",
       {"kz3-host [--registry PATH] batch SCRIPT --nodes FILE|RANGE-URL [-j N] [--report FILE] "
        "[--per-gateway M] [--trace-dir DIR] [--node-timeout S] [--timeout MS] [--module PATH]",
        "                                               runs SCRIPT on every node of a list"},
       R"(batch    runs SCRIPT (parsed first: one that does not parse touches no node) on every node of
         --nodes: a node list FILE (one node a line, "URL [label]", # comments, and
         modbus://HOST:PORT/A-B for units A to B) or such a range URL. Each node runs in a
         run of its own in a pool of N kz3-host worker processes (default 4), at most
         --per-gateway M at once behind one gateway (HOST:PORT; default 1), gateways kept busy
         in turn, for at most S seconds (default 120). A node its gateway refused while it ran
         others is run again later. Each node's result: passed, failed (with the failing line and message),
         unreachable, timed-out or crashed. On a terminal a progress bar, otherwise one line a
         finished node; then a table of the nodes that did not pass. --report FILE writes one
         row a node (URL, label, name, result, line, message, ms), CSV for FILE.csv, JSON Lines
         for FILE.jsonl; --trace-dir DIR writes each node's trace there. Exit status 0 when
         every node passed, 1 otherwise, 2 on bad usage.)",
       "a script FILE",
       CheckBatch,
       Batch});
  // The path lands in cl.argument, which Batch both checks with LoadScript and passes on as the
  // job's file.
  batch.add_option("SCRIPT", cl.argument, "the script run on every node")->type_name("SCRIPT");
  AddManyNodeOptions(p, batch);
  // ManyNodeRequest copies this folder into the request; left out, it keeps its default.
  p.Value(batch, "--trace-dir", "DIR", "each node's trace, in a file of its own",
          [&cl](const std::string& v) { cl.batch.traceDir = v; });
  AddTimeoutOption(p, batch);
  AddModuleOption(p, batch);
}

}  // namespace kz3
