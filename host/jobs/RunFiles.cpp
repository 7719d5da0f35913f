/*
 * Opens the link, trace and script of a run, and settles how a broken trace changes its exit
 * status. Each opener reports a failure as one line, on err or as the returned text, and leaves
 * the exit status to its caller.
 */
#include "host/jobs/RunFiles.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/Result.h"

namespace kz3 {
namespace {

constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;

}  // namespace

std::unique_ptr<NodeLink> PlainLink(const NodeOptions& options, SimulatedNode& node,
                                    std::ostream& err) {
  // The state file is attached before the link is made, so one that cannot be used ends the run
  // with no link opened.
  if (options.statePath) {
    if (auto error = node.AttachStateFile(*options.statePath)) {
      err << "kz3-host: " << *error << "\n";
      return nullptr;
    }
  }
  std::string why;
  std::unique_ptr<NodeLink> link = MakeNodeLink(options.url, options.timeoutMs, node, why);
  if (!link) err << "kz3-host: " << why << "\n";
  return link;
}

bool OpenTrace(const std::string& path, const std::string& registryPath,
               const HostSession& session, const std::optional<std::string>& statePath,
               const std::string& script, std::optional<DescriptorStream>& file,
               std::optional<Trace>& trace, std::ostream& err) {
  std::vector<OtherFile> others{{registryPath, "the registry"},
                                {session.ModulePath(), "the plug-in's module"}};
  if (statePath) others.push_back({*statePath, "the node's state file"});
  if (!script.empty()) others.push_back({script, "the script"});
  std::string error;
  // The other files go along with the words for each, so that a trace path naming one of them can
  // be refused before it is written to.
  const int fd = OpenLogFile(path, others, error);
  if (fd < 0) {
    err << error << "\n";
    return false;
  }
  // The trace writes to *file, so file is filled first and has to outlive trace; callers declare
  // the two in that order.
  file.emplace(fd);
  trace.emplace(*file);
  return true;
}

int WithTraceOutcome(int status, const std::string& path, const std::optional<Trace>& trace,
                     std::ostream& err) {
  // A broken trace replaces even a status of 0 with kExitUsage. The message counts accepted
  // writes, so 3 of them read "changed (3 writes accepted)" and none reads "not changed".
  if (!trace || !trace->Failed()) return status;
  err << path << ": cannot write the trace; the node was "
      << (trace->AcceptedWrites() > 0
              ? "changed (" + std::to_string(trace->AcceptedWrites()) + " writes accepted)"
              : std::string("not changed"))
      << "\n";
  return kExitUsage;
}

std::string LoadScript(const std::string& path, bool remote, ParsedScript& parsed) {
  const FileText script = ReadRegularFile(path, kMaxScriptBytes, "a script");
  // A missing file may come without an error text of its own; the system's words for ENOENT then
  // stand in.
  if (!script.exists || !script.error.empty())
    return script.error.empty() ? path + ": cannot read the script (" + std::strerror(ENOENT) + ")"
                                : script.error;
  parsed = ParseScript(script.text, path);
  if (!parsed.error.empty()) return parsed.error;
  // Checked over the whole script before it runs, so a command that needs the simulated node
  // cannot stop a remote run halfway, with some writes already made.
  if (remote)
    for (const ScriptCommand& c : parsed.commands)
      if (std::string why = SimulatedNodeOnly(c); !why.empty())
        return path + ":" + std::to_string(c.line) + ": " + why;
  return {};
}

}  // namespace kz3
