#pragma once
// The host window's node list: what the host does for it, free of Qt. The desktop shows the rows;
// every function but openNode runs on a worker thread and progress may be called from several
// threads.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kz3qt {

// A host call of the plug-in as it returned; status 0 is success.
struct FailedHostCall {
  enum class Kind { kReadValue, kReadNodeName, kWriteValue };
  Kind kind = Kind::kReadValue;
  int index = -1;  // -1 for the node name
  std::int32_t status = 0;
  std::string statusText;  // the status in words, as the host words it; may be empty
};

struct HostCallFailures {
  int count = 0;
  std::optional<FailedHostCall> last;
};

// Every host call of a sheet open on a node, as it returns: the call, and whether the node
// answered it (a refusal is an answer; a timeout or a broken connection is not).
using HostCallWatch = std::function<void(const FailedHostCall& call, bool answered)>;

struct NodeRow {
  std::string url;  // modbus://HOST:PORT/UNIT
  std::string label;
  std::string gateway;  // HOST:PORT, the server the node is reached through
  int unit = 0;
  std::string name;       // as the node gave it; empty when it did not answer
  std::string programId;  // "93 4B 5A 33 5F 31 45 2E"; empty when it did not answer
  bool reachable = false;
};

using NodeProgress = std::function<void(int done, int total)>;

// A field of the sheet as the node list offers it for a column: its name as get takes it.
struct FieldColumn {
  std::string name;  // "PAGE: LABEL"
  std::string unit;
};

// One field of one node as get read it: its text, or why it was not read (then the text is
// empty, never what an earlier read gave).
struct FieldCell {
  std::string text;
  std::string error;
};

// One node in a run of get or set, as batch judged it.
struct NodeFieldResult {
  std::string url;
  std::string result;                // its verdict in words: passed, failed, unreachable, ...
  bool passed = false;
  std::string message;               // why it did not pass, as its run told it
  std::vector<FieldCell> cells;      // get: one a field asked, in that order
  std::vector<std::string> changes;  // set: "FIELD (UNIT): "OLD" -> "NEW"" or ", no change"
  bool Passed() const { return passed; }
};

struct FieldRunResult {
  std::vector<NodeFieldResult> nodes;  // in the order given
  // The run could not start, or set refused the values before any node: no node was touched.
  std::string error;
  bool stopped = false;  // stopped by stopFields (or a stop signal) before every node was done
};

struct NodeListModel {
  // Every node of a list file, each asked for its name and program identifier; error says why
  // the file cannot be used.
  std::function<std::vector<NodeRow>(const std::string& path, const NodeProgress& progress,
                                     std::string& error)>
      loadList;
  // The units of server ("modbus://HOST[:PORT]") first..last that answered.
  std::function<std::vector<NodeRow>(const std::string& server, int first, int last,
                                     const NodeProgress& progress, std::string& error)>
      scan;
  // Opens the plug-in's sheet on the node and returns when it has closed: empty, or why not.
  // Runs on the UI thread; watch sees every host call of the sheet as it returns.
  std::function<std::string(const std::string& url, const HostCallWatch& watch)> openNode;
  // The registry the host finds plug-ins in, remembered with the list.
  std::string registry;

  // Fields by name, each node in a child run of kz3-host as get and set run them over a list;
  // getFields and setFields run on a worker thread, stopFields on any.
  // The sheet's fields, for the column picker and Set field; error says why there are none.
  std::function<std::vector<FieldColumn>(std::string& error)> listFields;
  // The fields (full names) of every node, as get reads them.
  std::function<FieldRunResult(const std::vector<NodeRow>& nodes,
                               const std::vector<std::string>& fields,
                               const NodeProgress& progress)>
      getFields;
  // "FIELD=VALUE" each on every node, as set writes them (asShown: --as-shown); dryRun says what
  // each node would change and writes nothing. Values the page would show otherwise than typed
  // are refused (error) before any node unless asShown.
  std::function<FieldRunResult(const std::vector<NodeRow>& nodes,
                               const std::vector<std::string>& assignments, bool asShown,
                               bool dryRun, const NodeProgress& progress)>
      setFields;
  // Ends a running getFields or setFields as Ctrl-C ends a batch: the nodes running are ended,
  // those not started are not run.
  std::function<void()> stopFields;
};

}  // namespace kz3qt

namespace kz3 {

struct SiteCall;
struct NodeResult;

// A call of the plug-in on a site as the desktop shows it, its status worded by the host.
kz3qt::FailedHostCall HostCallOf(const SiteCall& call);
// Whether the node answered a call that returned status: not when the connection could not be
// made, broke or timed out, nor when the gateway has no such unit.
bool NodeAnswered(std::int32_t status);

// A node of a get or set run as the node list shows it: each field's text or why not (the
// node's verdict when its run told nothing of the field), its changes, its verdict.
kz3qt::NodeFieldResult FieldResultOf(const NodeResult& result,
                                     const std::vector<std::string>& fields);

// Runs one blocking call of a link and returns when it is done (the desktop's busy note).
using BlockingCallRunner = std::function<void(const std::function<void()>& call, int timeoutMs)>;

// The node list in host terms: list files read with NodeList, nodes asked as scan asks them, and
// the sheet opened on a node through a session of its own. Sessions find plug-ins through
// registryPath (registryHint as in HostSession) and wait timeoutMs for each request to a node;
// openNode's calls run through runner so that the window stays live. The field functions run
// program (kz3-host) in child processes.
kz3qt::NodeListModel MakeNodeListModel(const std::string& registryPath,
                                       const std::string& registryHint, int timeoutMs,
                                       BlockingCallRunner runner,
                                       const std::string& program = "/proc/self/exe");

}  // namespace kz3
