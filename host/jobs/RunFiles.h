// What a run on the plug-in's sheet opens besides the node: the plain link of the commands that
// need no plug-in, the trace file and the script file.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "common/SafeFile.h"
#include "host/script/ScriptParser.h"
#include "host/session/HostSession.h"
#include "host/session/NodeLink.h"
#include "host/session/Trace.h"
#include "node/SimulatedNode.h"

namespace kz3 {

// The node's link; node is the simulated one, with options' state file attached. nullptr after
// one line on err.
std::unique_ptr<NodeLink> PlainLink(const NodeOptions& options, SimulatedNode& node,
                                    std::ostream& err);

// The trace file at path, opened once the plug-in is there to be traced and before anything
// runs; it may not be one of the files the run reads or keeps (the registry, the plug-in's
// module, the node's state file, the script: script empty when none). False after one line on err.
bool OpenTrace(const std::string& path, const std::string& registryPath,
               const HostSession& session, const std::optional<std::string>& statePath,
               const std::string& script,
               std::optional<DescriptorStream>& file, std::optional<Trace>& trace,
               std::ostream& err);

// A trace (at path) that broke off fails the run, which may have changed the node all the same.
int WithTraceOutcome(int status, const std::string& path, const std::optional<Trace>& trace,
                     std::ostream& err);

// The script at path, read and parsed; on a node over Modbus TCP (remote) it may not use what
// only the simulated node has. Empty, or one line saying why it cannot run.
std::string LoadScript(const std::string& path, bool remote, ParsedScript& parsed);

}  // namespace kz3
