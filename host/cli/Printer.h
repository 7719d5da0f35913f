// The commands' results turned into words: on the terminal (TerminalPrinter.cpp) and in report
// files (ReportFiles.cpp). Each entry point calls its wing, prints the result and returns the
// exit status; the wings themselves print nothing.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/Result.h"
#include "host/fleet/Batch.h"
#include "host/fleet/Scan.h"
#include "host/jobs/SnapshotRun.h"
#include "host/monitor/Commands.h"
#include "host/monitor/Monitor.h"
#include "host/monitor/Publishing.h"
#include "host/session/HostSession.h"
#include "host/session/ValueCall.h"
#include "host/snapshot/SnapshotDiff.h"
#include "host/trend/Trend.h"

namespace kz3 {

// An error as the command line shows it: "kz3-host: MESSAGE", and its exit status.
int PrintError(const Error& error, std::ostream& err);

// One line a node that answered and a summary; 0 when it could ask, 2 when the server cannot be
// reached or --save FILE is there already (without --force) or cannot be written. On a terminal
// a line redrawn while it asks.
int RunScan(const ScanRequest& request, const std::string& registryPath, std::ostream& out,
            std::ostream& err, bool terminal);

// A column a command adds to the batch report after batch's own (whose order readers rely on):
// its CSV heading and JSON key, and each node's value; nullopt leaves the cell empty (null in
// JSON). A number is written bare, a text quoted.
struct ReportColumn {
  std::string name;
  std::function<std::optional<std::string>(const NodeResult&)> value;
  bool number = false;
};

// The batch with its progress, the table of nodes that did not pass, the summary and the report
// (batch's columns, then columns): 0 every node passed, 1 some did not, 2 when the report or
// trace folder cannot be written (then no node is touched). kept, when given, receives the
// outcome.
int RunBatch(const BatchRequest& request, std::ostream& out, std::ostream& err,
             BatchOutcome* kept = nullptr, const std::vector<ReportColumn>& columns = {});

// "snapshot diff": exit 0 when equal, 1 when they differ, 2 when a side cannot be had or decoded.
int DiffSnapshots(const DiffRequest& request, std::ostream& out, std::ostream& err);

// "trend" on session's node, drawing --png with drawPng (set when options.png is); the rows go to
// out too on a terminal or when no file is asked for. Exit 0, or 2 with one line on err.
int RunTrend(const TrendOptions& options, HostSession& session, const DrawChart& drawPng,
             std::ostream& out, std::ostream& err, bool terminal,
             Existing existing = Existing::kRefuse);

// "monitor": on a terminal a summary line redrawn each round, and one line a alarm change
// otherwise, and one a command from the broker (MonitorPrinter.cpp). Exit 0 when its time is up or
// a stop signal ended it, 2 with one line when it cannot start.
int RunMonitorLoop(const MonitorOptions& options, Poller& poller, History& history,
                   std::ostream& out, std::ostream& err, bool terminal,
                   MonitorPublishing* publishing = nullptr, CommandDesk* commands = nullptr);
// "history": CSV (a row a node and round) to out or csvPath; png drawn with drawPng.
int PrintHistory(History& history, const HistoryQuery& query, const std::string& csvPath,
                 const std::string& pngPath, const DrawChart& drawPng, std::ostream& out,
                 std::ostream& err, Existing existing = Existing::kRefuse);
// "alarms": one line an event, oldest first.
int PrintAlarms(History& history, std::optional<std::int64_t> sinceMs, bool activeOnly,
                std::ostream& out, std::ostream& err);

// "read" (the bytes as hexadecimal pairs) and "write".
int RunValueCall(NodeLink& link, const ValueCallRequest& request, std::ostream& out,
                 std::ostream& err);

// What a node's run wrote: "written" (every value it wrote), "partly written: 20, 48" (the
// values acknowledged), "nothing written", "not known" (its child told nothing); then
// "not known: 54" for writes whose answer was lost with the link ("partly written: 20; not
// known: 54"), which the node may have done.
std::string WrittenText(const NodeResult& result);

// The batch report's text: CSV (a header line first) or JSON Lines, columns after batch's own.
std::string ReportText(const std::vector<NodeResult>& results, bool csv,
                       const std::vector<ReportColumn>& columns = {});
// The report written whole or not at all: "" or one line naming the path.
std::string WriteReport(const std::string& path, const std::vector<NodeResult>& results,
                        const std::vector<ReportColumn>& columns = {},
                        Existing existing = Existing::kRefuse);

}  // namespace kz3
