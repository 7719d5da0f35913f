// What the commands that run the plug-in's sheet share: the trace file and the script file.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "common/Result.h"
#include "common/SafeFile.h"
#include "host/cli/Cli.h"
#include "host/script/ScriptParser.h"
#include "host/session/HostSession.h"
#include "host/session/Trace.h"

namespace kz3 {

// --trace FILE, opened once the plug-in is there to be traced and before anything runs; it may
// not be one of the files the run reads or keeps. False after one line on err.
bool OpenTrace(const CommandLine& cl, const std::string& registryPath, const HostSession& session,
               std::optional<DescriptorStream>& file, std::optional<Trace>& trace,
               std::ostream& err);

// A trace that broke off fails the run, which may have changed the node all the same.
int WithTraceOutcome(int status, const CommandLine& cl, const std::optional<Trace>& trace,
                     std::ostream& err);

// The script at path, read and parsed; on a node over Modbus TCP (remote) it may not use what
// only the simulated node has. Empty, or one line saying why it cannot run.
std::string LoadScript(const std::string& path, bool remote, ParsedScript& parsed);

}  // namespace kz3
