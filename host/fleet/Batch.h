// kz3-host batch: one script run on every node of a list, each node in a child process of its
// own (kz3-host script ... --node URL), so that one node's crash or hang cannot stop the others.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/fleet/NodeList.h"

namespace kz3 {

struct BatchRequest {
  // Each child runs "kz3-host COMMAND... FILE --node URL": FILE is script, or files[i] for
  // node i when files is given (snapshot save and restore).
  std::vector<std::string> command = {"script"};
  std::string script;  // checked to parse before the batch starts
  std::vector<std::string> files;
  std::vector<ListedNode> nodes;
  std::string program = "/proc/self/exe";  // the kz3-host each child runs
  std::vector<std::string> passedOn;       // --registry, --module, --timeout for every child
  int jobs = 4;
  int nodeTimeoutS = 120;
  int linkTimeoutMs = 1000;  // reading each node's name for the report
  std::string traceDir;      // empty: no traces
  std::string reportPath;    // .csv or .jsonl; empty: no report
  bool progressBar = false;  // a terminal: one line redrawn in place
};

struct NodeResult {
  ListedNode node;
  std::string name;    // the node's name, when it answered
  std::string result;  // passed, failed, unreachable, timed-out, crashed
  int line = 0;        // the failing script line; 0 when none
  std::string message;
  long long ms = 0;
};

// Every node's result, in the list's order; error set (and no node touched) when the trace
// folder cannot be made.
struct BatchOutcome {
  std::vector<NodeResult> results;
  std::string error;
};
BatchOutcome RunChildren(const BatchRequest& request, std::ostream& progress);

// The report's text: CSV (a header line first) or JSON Lines.
std::string ReportText(const std::vector<NodeResult>& results, bool csv);

// Runs the batch with its progress, failure table and report: 0 every node passed, 1 some did
// not, 2 when the report or trace folder cannot be written.
int RunBatch(const BatchRequest& request, std::ostream& out, std::ostream& err);

// A node's snapshot file name in a folder of many: its label made safe as a file name (no '/',
// no control bytes, no leading '.'), else host_port_unit; ".snap" after either.
std::string SnapshotFileName(const ListedNode& node);

}  // namespace kz3
