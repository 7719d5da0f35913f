/*
 * Helpers for the runs that drive the plug-in's sheet: OpenTrace fills the caller's stream and
 * trace before the work starts, LoadScript reads, parses and vets a script, and WithTraceOutcome
 * has the last word on the exit status once the work is done.
 */
#include "host/cli/SheetRun.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace kz3 {
namespace {

constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;

}  // namespace

bool OpenTrace(const CommandLine& cl, const std::string& registryPath, const HostSession& session,
               std::optional<DescriptorStream>& file, std::optional<Trace>& trace,
               std::ostream& err) {
  if (!cl.trace) return true;
  // The trace may not overwrite what the run itself uses, so each such path goes along with the
  // words that name it in the refusal.
  std::vector<OtherFile> others{{registryPath, "the registry"},
                                {session.ModulePath(), "the plug-in's module"}};
  if (cl.node.statePath) others.push_back({*cl.node.statePath, "the node's state file"});
  if (cl.command == "script") others.push_back({cl.argument, "the script"});
  std::string error;
  const int fd = OpenLogFile(*cl.trace, others, error);
  if (fd < 0) {
    err << error << "\n";
    return false;
  }
  // The trace is built on the stream held in file, so file has to be filled first.
  file.emplace(fd);
  trace.emplace(*file);
  return true;
}

int WithTraceOutcome(int status, const CommandLine& cl, const std::optional<Trace>& trace,
                     std::ostream& err) {
  // Without a trace, or with one that was written in full, the status passes through; a broken
  // trace replaces even a success.
  if (!trace || !trace->Failed()) return status;
  err << *cl.trace << ": cannot write the trace; the node was "
      << (trace->AcceptedWrites() > 0
              ? "changed (" + std::to_string(trace->AcceptedWrites()) + " writes accepted)"
              : std::string("not changed"))
      << "\n";
  return kExitUsage;
}

std::string LoadScript(const std::string& path, bool remote, ParsedScript& parsed) {
  const FileText script = ReadRegularFile(path, kMaxScriptBytes, "a script");
  // A missing file can come back with no error text of its own, so the ENOENT wording is supplied
  // here.
  if (!script.exists || !script.error.empty())
    return script.error.empty() ? path + ": cannot read the script (" + std::strerror(ENOENT) + ")"
                                : script.error;
  parsed = ParseScript(script.text, path);
  if (!parsed.error.empty()) return parsed.error;
  // The first command only a simulated node can carry out refuses the whole script, as "path:line:
  // why", before any of it runs.
  if (remote)
    for (const ScriptCommand& c : parsed.commands)
      if (std::string why = SimulatedNodeOnly(c); !why.empty())
        return path + ":" + std::to_string(c.line) + ": " + why;
  return {};
}

}  // namespace kz3
