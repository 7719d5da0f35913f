/*
 * Runs the commands' work and puts the outcome on the terminal: result lines and progress go to
 * out, errors to err, and the return value is the process's exit status. The functions share one
 * shape: check that the output files can be written, do the work with a callback that shows
 * progress, print the result, then save the files. Checking first means that a long run is not
 * lost to a file that could have been refused at the start. Failures of the work or of a file end
 * in PrintError, which takes the status from the error itself. Labels, names and messages that
 * come from nodes or lists pass through TerminalText before they are shown.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/QuotedText.h"
#include "common/SafeFile.h"
#include "host/cli/Printer.h"
#include "host/session/Trace.h"
#include "host/snapshot/Snapshot.h"

namespace kz3 {
namespace {

// A node that finished: one line (a log or a pipe), or the progress bar redrawn (a terminal).
void ShowProgress(const BatchProgress& p, bool bar, std::ostream& out) {
  const NodeResult& finished = p.finished;
  if (!bar) {
    out << VerdictName(finished.verdict) << "  " << finished.node.url;
    if (!finished.node.label.empty()) out << "  " << TerminalText(finished.node.label);
    if (finished.line) out << "  line " << finished.line;
    if (!finished.message.empty()) out << "  " << TerminalText(finished.message);
    out << "  " << finished.ms << " ms\n" << std::flush;
    return;
  }
  constexpr std::size_t kWidth = 30;
  // The time left is the average for a finished node times the nodes still to come: 5 of 20 done
  // in 10 s gives 10 / 5 * 15 = 30 s. With nothing done there is no average, and 0 is shown.
  const double left =
      p.done ? p.seconds / static_cast<double>(p.done) * static_cast<double>(p.total - p.done) : 0;
  // Whole-number division rounds down, so the bar is full only when every node is done: 5 of 20
  // gives 30 * 5 / 20 = 7 marks. The total must not be 0.
  const std::size_t filled = kWidth * p.done / p.total;
  char line[192];
  std::snprintf(line, sizeof line,
                "\r[%s%s] %zu/%zu done, %zu failed, %zu/%zu gateways busy, %.0f s left ",
                std::string(filled, '#').c_str(), std::string(kWidth - filled, '.').c_str(), p.done,
                p.total, p.failed, p.gatewaysBusy, p.gateways, left);
  // Each line starts with a carriage return and overwrites the one before. Only the last ends in a
  // newline, so what is printed next starts on a line of its own.
  out << line << (p.done == p.total ? "\n" : "") << std::flush;
}

// Each restored node's changes as its child reported them, or "no change".
void PrintChanges(const std::vector<NodeResult>& results, std::ostream& out) {
  out << "\nchanges:\n";
  for (const NodeResult& r : results) {
    // A node that failed without reporting a change is left out, as "no change" would claim a
    // result it never gave. One that failed after some changes is still listed with them.
    if (!r.Passed() && r.changes.empty()) continue;
    out << r.node.url;
    if (!r.node.label.empty()) out << " (" << TerminalText(r.node.label) << ")";
    out << (r.changes.empty() ? ": no change\n" : ":\n");
    for (const std::string& change : r.changes) out << "  " << TerminalText(change) << "\n";
  }
}

}  // namespace

int PrintError(const Error& error, std::ostream& err) {
  err << "kz3-host: " << error.message << "\n";
  return error.exitStatus;
}

int RunScan(const ScanRequest& request, const std::string& registryPath, std::ostream& out,
            std::ostream& err, bool terminal) {
  // A list already there is refused before any unit is asked.
  if (std::string why = CheckScanSave(request); !why.empty()) return PrintError(Error{why}, err);
  // Runs on the scan's worker threads, so it only writes the progress line, and whole lines at a
  // time under the lock. It shows nothing when output goes to a file or a pipe.
  const auto shown = [&](const ScanProgress& p) {
    if (!terminal) return;
    static std::mutex lock;  // the workers report from their own threads
    const std::lock_guard held(lock);
    out << "\r" << p.done << " of " << p.total << " units asked, " << p.gatewaysBusy << "/"
        << p.gateways << " gateways busy " << std::flush;
  };
  if (terminal && !request.servers.empty()) {
    out << "connecting to";
    for (const link::NodeAddress& server : request.servers)
      out << " " << server.host << ":" << server.port;
    out << " " << std::flush;
  }
  const ScanResult result = ScanServer(request, registryPath, shown);
  // Clears the progress line, which has no newline, so that the first row does not land on top of
  // it.
  if (terminal) out << "\r\033[K" << std::flush;
  // A server that could not be reached ends the scan with no rows and no saved list. The errors
  // below are milder: they are printed, and the rows that were found still follow.
  for (const std::string& server : result.unreached) err << "kz3-host: cannot reach " << server << "\n";
  if (!result.unreached.empty()) return kExitUsage;
  for (const std::string& error : result.errors) err << "kz3-host: " << error << "\n";
  for (const ScanRow& row : result.rows)
    out << row.node.url << "  " << row.node.programId << "  \"" << TerminalText(row.node.name)
        << "\"  " << row.servedBy << "\n";
  char summary[128];
  std::snprintf(summary, sizeof summary, "%zu of %d units answered in %.1f s\n", result.rows.size(),
                result.asked, result.seconds);
  out << summary;
  if (request.savePath.empty()) return kExitOk;
  // Saving comes after the rows are printed, so a list that cannot be saved still leaves the
  // result on the screen.
  if (const Result<Done> saved = SaveScan(request, result); !saved)
    return PrintError(saved.Failure(), err);
  return kExitOk;
}

// kept, when given, receives the outcome as soon as the children are done, so the caller has it
// even if the report then fails to be written.
int RunBatch(const BatchRequest& request, std::ostream& out, std::ostream& err, BatchOutcome* kept,
             const std::vector<ReportColumn>& columns) {
  // A batch whose results cannot be kept touches no node.
  if (!request.reportPath.empty()) {
    if (std::string why = CheckSavable(request.reportPath, request.reportExisting); !why.empty())
      return PrintError(Error{why}, err);
  }
  const Result<BatchOutcome> outcome = RunChildren(
      request, [&](const BatchProgress& p) { ShowProgress(p, request.progressBar, out); });
  if (!outcome) return PrintError(outcome.Failure(), err);
  if (kept) *kept = *outcome;
  const std::size_t passed = outcome->Passed();
  if (outcome->stoppedBy != 0) out << "\nstopped by " << ::strsignal(outcome->stoppedBy) << "\n";
  // A node that differs did what was asked of it: the command says how it differs.
  const auto failed = [](const NodeResult& r) {
    // This decides what is listed as a failure and nothing else; the exit status below goes by the
    // number of nodes that passed.
    return !r.Passed() && r.verdict != Verdict::kDiffers;
  };
  if (std::ranges::any_of(outcome->results, failed)) {
    out << "\nnodes that did not pass:\n";
    for (const NodeResult& r : outcome->results) {
      if (!failed(r)) continue;
      char row[64];
      std::snprintf(row, sizeof row, "%-12s ", VerdictName(r.verdict));
      out << row << r.node.url;
      if (!r.node.label.empty()) out << " (" << TerminalText(r.node.label) << ")";
      out << "  ";
      if (WritesTheNode(request.job)) out << WrittenText(r) << "  ";
      out << (r.line ? "line " + std::to_string(r.line) + ": " : "") << TerminalText(r.message)
          << "\n";
    }
  }
  if (request.job.kind == NodeJob::Kind::kSnapshotRestore)
    PrintChanges(outcome->results, out);
  char summary[128];
  std::snprintf(summary, sizeof summary, "%zu of %zu nodes %s in %.1f s\n", passed,
                outcome->results.size(), request.job.dryRun ? "checked (dry run)" : "passed",
                outcome->seconds);
  out << summary;
  // The report is written before the test for a stop, so an interrupted batch leaves one too. A
  // report that fails to be written takes precedence over both statuses below.
  if (!request.reportPath.empty()) {
    if (std::string why = WriteReport(request.reportPath, outcome->results, columns,
                                      request.reportExisting); !why.empty())
      return PrintError(Error{why}, err);
  }
  if (outcome->stoppedBy != 0) return kExitInterrupted;
  // One node short is enough: 9 passed of 10 gives kExitFailed.
  return passed == outcome->results.size() ? kExitOk : kExitFailed;
}

// The inner call has a single argument and so picks the other overload, which does the comparing;
// this one only prints. Differences return kExitFailed although nothing went wrong, so a script
// can tell equal from different by the status.
int DiffSnapshots(const DiffRequest& request, std::ostream& out, std::ostream& err) {
  const Result<DiffResult> diff = DiffSnapshots(request);
  if (!diff) return PrintError(diff.Failure(), err);
  if (diff->rows.empty()) out << "no differences\n";
  for (const DiffRow& row : diff->rows) out << DiffLine(row) << "\n";
  return diff->rows.empty() ? kExitOk : kExitFailed;
}

int RunTrend(const TrendOptions& options, HostSession& session, const DrawChart& drawPng,
             std::ostream& out, std::ostream& err, bool terminal, Existing existing) {
  // Both paths are tested before the first sample, since sampling may go on for days.
  for (const std::string* path : {&options.csv, &options.png}) {
    if (path->empty()) continue;
    if (std::string why = CheckSavable(*path, existing); !why.empty())
      return PrintError(Error{why}, err);
  }
  if (options.listFields) {
    const Result<std::vector<std::string>> names = ListTrendFields(session);
    if (!names) return PrintError(names.Failure(), err);
    for (const std::string& name : *names) out << name << "\n";
    return kExitOk;
  }
  // Rows are echoed on a terminal, and also when no file is asked for, as the samples would
  // otherwise go nowhere.
  const bool echo = terminal || (options.csv.empty() && options.png.empty());
  const Result<kz3qt::TrendTable> table =
      SampleTrend(options, session, [&](const kz3qt::TrendTable& sampled) {
        // A table without rows yields the header; after that only the newest row is printed, so
        // the output grows by one line a call.
        if (!echo) return;
        out << (sampled.rows.empty() ? TrendCsvHeader(sampled) : TrendCsvLine(sampled.rows.back()))
            << std::flush;
      });
  if (!table) return PrintError(table.Failure(), err);
  std::string error;
  // The steps share one error string and each runs only while it is empty: a CSV that fails to
  // save also skips the chart, and a chart that fails to draw is not saved. A CSV already written
  // stays when the chart fails.
  if (!options.csv.empty()) error = SaveFile(options.csv, TrendCsv(*table), existing);
  if (error.empty() && !options.png.empty()) {
    std::string png;
    error = drawPng(*table, png);
    if (error.empty()) error = SaveFile(options.png, png, existing);
  }
  if (!error.empty()) return PrintError(Error{error}, err);
  return kExitOk;
}

int RunValueCall(NodeLink& link, const ValueCallRequest& request, std::ostream& out,
                 std::ostream& err) {
  const Result<ValueCallResult> done = CallValue(link, request);
  if (!done) return PrintError(done.Failure(), err);
  // A write has no bytes to show, so success is told by the exit status alone.
  if (!request.write) out << HexBytes(done->bytes) << "\n";
  return kExitOk;
}

}  // namespace kz3
